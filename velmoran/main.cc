// velmoran: the tag-line sort utility.
int main() { return 0; }
