// Fuzzes the tag-line decoder and encoder, and the reader and writer of
// tag-line files, on any bytes.
//
// Decoded with no file, in spans cut where the input says, the bytes give
// the records of a plain byte-by-byte reading of the line rules (below),
// each in an 80-byte record area with its record length right and nothing
// written around the area, and those records encoded give exactly the
// bytes of the line format. Read from a file, the records are the same; the
// statuses run kOk ... (one last kNulAtEnd at most) then kAtEnd. Those
// records written out give the bytes of the line format, and read back give
// the same record areas. The first input byte chooses a layout: bit 0 moves
// the rest of the input across the first block boundary, bit 1 writes the
// output over the input file itself, and bits 2 to 7 set the length of the
// spans the decoder is given.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "platform/memory_file_system_testutil.h"
#include "velmoran/taglines/record_codec.h"
#include "velmoran/taglines/tagline_file.h"

namespace {

using velmoran::Decoded;
using velmoran::DecodeRecord;
using velmoran::DecodeState;
using velmoran::DecodeStep;
using velmoran::FileStatus;
using velmoran::kRecordSize;
using velmoran::TaglineFile;

void Fail(const char* what) {
  std::fprintf(stderr, "broken invariant: %s\n", what);
  std::abort();
}

void Check(bool ok, const char* what) {
  if (!ok) Fail(what);
}

struct Record {
  std::string area;  // kRecordSize bytes
  bool nul_at_end = false;
};

// The reading rules, one byte at a time, with none of the reader's block
// handling: a line ends at CR, LF is dropped, 0x1A ends the data (and is
// met again by every later read), TAB goes to the next multiple of 8, NUL
// makes the next byte data, a record ends at 80 characters and takes a CR
// right after it.
std::vector<Record> ReferenceRead(const std::string& d) {
  std::vector<Record> records;
  size_t pos = 0;
  for (;;) {
    std::string rec;
    bool delivered = false;
    bool nul_at_end = false;
    auto full = [&] {
      if (rec.size() < static_cast<size_t>(kRecordSize)) return false;
      if (pos < d.size() && d[pos] == '\r') ++pos;
      delivered = true;
      return true;
    };
    for (;;) {
      if (pos >= d.size()) {
        delivered = !rec.empty();
        break;
      }
      const unsigned char b = static_cast<unsigned char>(d[pos]);
      if (b == 0x1A) {
        delivered = !rec.empty();
        break;
      }
      ++pos;
      if (b == '\r') {
        delivered = true;
        break;
      }
      if (b == '\n') continue;
      if (b == '\t') {
        do {
          rec.push_back(' ');
        } while (rec.size() % 8 != 0 && rec.size() < 80);
        if (rec.size() == 80) {
          delivered = true;
          break;
        }
        continue;
      }
      if (b == 0) {
        if (pos >= d.size()) {
          nul_at_end = true;
          break;
        }
        rec.push_back(d[pos++]);
      } else {
        rec.push_back(static_cast<char>(b));
      }
      if (full()) break;
    }
    if (!delivered && !nul_at_end) return records;
    rec.resize(kRecordSize, ' ');
    records.push_back(Record{rec, nul_at_end});
    if (nul_at_end) return records;
  }
}

// The line format as written: the text up to the last non-blank, each byte
// below 0x1B behind a NUL, then CR LF.
std::string ReferenceWrite(const std::vector<Record>& records) {
  std::string out;
  for (const Record& r : records) {
    size_t n = r.area.find_last_not_of(' ');
    n = n == std::string::npos ? 0 : n + 1;
    for (size_t i = 0; i < n; ++i) {
      if (static_cast<unsigned char>(r.area[i]) < 0x1B) out.push_back('\0');
      out.push_back(r.area[i]);
    }
    out += "\r\n";
  }
  return out;
}

constexpr int kGuard = 16;
constexpr char kGuardByte = '\xA5';

// A record area with guard bytes on both sides.
struct GuardedArea {
  char bytes[kGuard + kRecordSize + kGuard];
  GuardedArea() { std::memset(bytes, kGuardByte, sizeof bytes); }
  char* area() { return bytes + kGuard; }
  bool GuardsIntact() const {
    for (int i = 0; i < kGuard; ++i) {
      if (bytes[i] != kGuardByte) return false;
      if (bytes[kGuard + kRecordSize + i] != kGuardByte) return false;
    }
    return true;
  }
};

// Reads the file of `in` (whose record area is `area`) to its end, checking
// every record and status; `in_place` reads with ReadInPlace, which may
// leave the record where it lies in the file's buffer.
std::vector<Record> ReadAll(TaglineFile* in, GuardedArea* area,
                            size_t file_size, bool in_place = false) {
  in->OpenInput();
  Check(in->ok(), "open for input");
  std::vector<Record> records;
  bool after_nul_at_end = false;
  for (;;) {
    std::memset(area->area(), 'Q', kRecordSize);  // no stale bytes survive
    std::string_view view;
    if (in_place) {
      in->ReadInPlace(&view);
    } else {
      in->Read();
    }
    Check(area->GuardsIntact(), "a read wrote outside the record area");
    if (in->status() == FileStatus::kAtEnd) break;
    Check(in->ok() || in->status() == FileStatus::kNulAtEnd, "read status");
    Check(!after_nul_at_end, "a record after the status 04");
    after_nul_at_end = in->status() == FileStatus::kNulAtEnd;
    std::string record(area->area(), kRecordSize);
    if (in_place) {
      Check(view.size() == in->record_length(), "record length in place");
      Check(view.empty() || view.back() != ' ', "a trailing blank in place");
      record = std::string(view);
      record.resize(kRecordSize, ' ');
    }
    int length = kRecordSize;
    while (length > 0 && record[length - 1] == ' ') --length;
    Check(in->record_length() == length, "record length");
    records.push_back(Record{record, in->status() == FileStatus::kNulAtEnd});
    // Every record takes at least one byte of the file.
    Check(records.size() <= file_size, "more records than bytes");
  }
  in->Close();
  Check(in->ok(), "close of the input");
  return records;
}

// Decodes `d` with no file, in spans of `span` bytes (the last one shorter),
// checking every record.
std::vector<Record> DecodeAll(const std::string& d, size_t span) {
  std::vector<Record> records;
  size_t pos = 0;
  for (;;) {
    GuardedArea area;
    DecodeState state;
    DecodeStep step;
    // A record found to lie in the bytes as it stands is the one decoded.
    velmoran::PlainLine plain;
    const bool found = velmoran::FindPlainLine(
        {d.data() + pos, std::min(span, d.size() - pos)}, &plain);
    const size_t start = pos;
    do {
      const size_t n = std::min(span, d.size() - pos);
      const bool last = pos + n == d.size();
      step = DecodeRecord({d.data() + pos, n}, last, &state, area.area());
      Check(step.consumed <= n, "took more bytes than given");
      Check(step.outcome != Decoded::kMore || step.consumed == n,
            "asked for more with bytes left");
      pos += step.consumed;
    } while (step.outcome == Decoded::kMore);
    Check(area.GuardsIntact(), "decoding wrote outside the record area");
    if (found) {
      Check(step.outcome == Decoded::kRecord &&
                step.consumed == plain.consumed &&
                pos == start + plain.consumed && step.length == plain.length &&
                std::memcmp(area.area(), d.data() + start + plain.text,
                            plain.size) == 0,
            "a plain line found is not the record decoded");
    }
    if (step.outcome == Decoded::kNoRecord) return records;
    int length = kRecordSize;
    while (length > 0 && area.area()[length - 1] == ' ') --length;
    Check(step.length == length, "decoded record length");
    records.push_back(Record{std::string(area.area(), kRecordSize),
                             step.outcome == Decoded::kNulAtEnd});
    Check(records.size() <= d.size(), "more records than bytes");
  }
}

// The records encoded with no file, one line each.
std::string EncodeAll(const std::vector<Record>& records) {
  std::string out;
  for (const Record& r : records) {
    size_t n = r.area.find_last_not_of(' ');
    n = n == std::string::npos ? 0 : n + 1;
    char line[velmoran::kMaxLineBytes];
    out.append(line, velmoran::EncodeLine({r.area.data(), n}, line));
  }
  return out;
}

void Compare(const std::vector<Record>& got, const std::vector<Record>& want,
             bool statuses, const char* what) {
  Check(got.size() == want.size(), what);
  for (size_t i = 0; i < got.size(); ++i) {
    Check(got[i].area == want[i].area, what);
    if (statuses) Check(got[i].nul_at_end == want[i].nul_at_end, what);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const uint8_t layout = data[0];
  std::string bytes(reinterpret_cast<const char*>(data + 1), size - 1);
  if (layout & 1) {
    // Filler lines that end just before the block boundary, less a few
    // bytes, so that the fuzzed bytes straddle it.
    std::string filler;
    const size_t target = velmoran::kFileBlockSize - (layout >> 2) % 64;
    while (filler.size() + 42 <= target)
      filler += std::string(40, 'f') + "\r\n";
    filler += std::string(target - filler.size(), 'g');
    bytes = filler + bytes;
  }
  const bool same_file = (layout & 2) != 0;

  const std::vector<Record> reference = ReferenceRead(bytes);
  Compare(DecodeAll(bytes, 1 + (layout >> 2)), reference, true,
          "decoded records differ from the rules");
  Compare(DecodeAll(bytes, bytes.size() + 1), reference, true,
          "records decoded at once differ from the rules");
  Check(EncodeAll(reference) == ReferenceWrite(reference), "encoded bytes");

  platform::MemoryFileSystem fs;
  fs.AddFile("IN.TXT", bytes);
  static const char kIn[] = "IN.TXT      ";
  static const char kOut[] = "out.txt     ";

  GuardedArea in_area;
  // Pieces of one block, so that the bytes the layout moves across the
  // first block boundary cross a piece boundary too.
  const uint32_t piece = velmoran::kFileBlockSize;
  GuardedArea place_area;
  TaglineFile in_place("TAGLINE-FILE-IN", kIn, place_area.area(), &fs, piece);
  Compare(ReadAll(&in_place, &place_area, bytes.size(), true), reference, true,
          "records read in place differ from the rules");
  in_place.ReleaseHeld();
  TaglineFile in("TAGLINE-FILE-IN", kIn, in_area.area(), &fs, piece);
  std::vector<Record> records = ReadAll(&in, &in_area, bytes.size());
  Compare(records, reference, true, "records differ from the rules");
  std::string unchanged;
  Check(fs.ReadWhole("IN.TXT", &unchanged) && unchanged == bytes,
        "reading changed the input");

  // Written out and read back.
  {
    GuardedArea area;
    TaglineFile out("TAGLINE-FILE-OUT", same_file ? kIn : kOut, area.area(),
                    &fs, piece);
    out.OpenOutput(&in);
    Check(out.ok(), "open for output");
    for (const Record& r : records) {
      std::memcpy(area.area(), r.area.data(), kRecordSize);
      out.Write();
      Check(out.ok(), "write");
      Check(std::memcmp(area.area(), r.area.data(), kRecordSize) == 0,
            "a write changed the record area");
    }
    out.Close();
    Check(out.ok(), "close of the output");
    Check(area.GuardsIntact(), "a write touched bytes outside the area");
  }
  Check(fs.open_count() == 0, "a descriptor left open");
  const char* out_field = same_file ? kIn : kOut;
  std::string written;
  Check(fs.ReadWhole(same_file ? "IN.TXT" : "out.txt", &written),
        "no output file");
  Check(written == ReferenceWrite(records), "output bytes");
  std::vector<std::string> names;
  Check(fs.ListDir("/", &names).ok(), "listing the files");
  Check(names.size() == (same_file ? 1u : 2u), "a file left beside them");

  GuardedArea back_area;
  TaglineFile back_in("TAGLINE-FILE-IN", out_field, back_area.area(), &fs);
  std::vector<Record> back = ReadAll(&back_in, &back_area, written.size());
  for (Record& r : records) r.nul_at_end = false;
  Compare(back, records, true, "round trip");
  return 0;
}
