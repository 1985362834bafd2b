/*
 * Tests the record store by adding records of known content, ending generations in different ways
 * and reading the records back from memory or from the work file. Record(i) rebuilds the expected
 * bytes from the number alone, so a reading can be checked without a kept copy. The budgets fix
 * the chunk size and so the moment when chunks move to the file, which is why the byte counts
 * matter. Failures are brought about through the faulty file system and the fake block memory.
 */
#include "velmoran/sort/record_store.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <vector>

#include "platform/faulty_file_system_testutil.h"
#include "velmoran/sort/sort_testutil.h"

namespace velmoran {
namespace {

using platform::FsOp;
using testing::FakeBlockMemory;
using testing::ScopedTempDir;

// Every length from 0 to 80, each byte different from its neighbours, so a
// byte copied to the wrong place shows.
std::string Record(int i) {
  // Numbers 81 apart share a length but not their bytes: Record(40) and Record(121) both have 40.
  // Record(81) is empty again.
  std::string r(static_cast<size_t>(i % 81), ' ');
  for (size_t k = 0; k < r.size(); ++k) {
    r[k] = static_cast<char>('!' + (static_cast<size_t>(i) + k) % 90);
  }
  return r;
}

// The store does not own its file system or memory, so both are members here and outlive the
// stores the tests make as locals.
class RecordStoreTest : public ::testing::Test {
 protected:
  ScopedTempDir dir_;
  platform::FaultyFileSystem fs_{platform::RealFileSystem()};
  FakeBlockMemory memory_;
};

std::string Get(RecordStore* store, uint32_t i) {
  uint8_t scratch[80];
  size_t len;
  const uint8_t* p = store->Get(i, &len, scratch);
  // Record() cannot make this text, since neighbouring bytes in it do not follow each other in the
  // character set.
  if (p == nullptr) return "<failed>";
  // Copied before returning, since p may point into scratch.
  return std::string(reinterpret_cast<const char*>(p), len);
}

TEST_F(RecordStoreTest, HoldsRecordsBeyondItsBudgetInItsFile) {
  // The 2000 records take 79300 bytes: 24 rounds of lengths 0 to 80 make 77760, and the last 56
  // records 1540. Budgets of 128 and 1000 therefore need the file and 1 MiB does not, which the
  // comparison with 100000 below tells apart.
  for (size_t budget : {size_t{128}, size_t{1000}, size_t{1} << 20}) {
    RecordStore store(&fs_, &memory_, "", budget);
    ASSERT_TRUE(store.Init());
    for (int i = 0; i < 2000; ++i) {
      std::string r = Record(i);
      ASSERT_TRUE(
          store.Add(reinterpret_cast<const uint8_t*>(r.data()), r.size()).ok());
    }
    EXPECT_LE(store.chunks_in_memory(), std::max<size_t>(1, budget / 128));
    EXPECT_EQ(store.has_file(), budget < 100000) << budget;
    for (int i = 0; i < 2000; ++i) ASSERT_EQ(Get(&store, i), Record(i));
    store.Clear();
    EXPECT_EQ(store.size(), 0u);
    std::string r = "again";
    ASSERT_TRUE(store.Add(reinterpret_cast<const uint8_t*>(r.data()), 5).ok());
    EXPECT_EQ(Get(&store, 0), "again");
    EXPECT_TRUE(store.Release().ok());
    EXPECT_EQ(memory_.outstanding(), 0u);
  }
  EXPECT_TRUE(testing::WorkFiles(dir_.path()).empty());
}

// One short record would not leave a 1 MiB chunk by itself, so only GiveUpSpace() can have moved
// it, and the last read has to come from the file.
TEST_F(RecordStoreTest, GiveUpSpaceMovesEverythingOut) {
  RecordStore store(&fs_, &memory_, "", 1 << 20);
  ASSERT_TRUE(store.Init());
  std::string r = "kept through the file";
  ASSERT_TRUE(
      store.Add(reinterpret_cast<const uint8_t*>(r.data()), r.size()).ok());
  EXPECT_TRUE(store.GiveUpSpace().ok());
  EXPECT_EQ(store.chunks_in_memory(), 0u);
  EXPECT_EQ(memory_.outstanding(), 1u);  // the records' bookkeeping stays
  EXPECT_EQ(Get(&store, 0), r);
}

std::string GetRef(RecordStore* store, uint64_t ref) {
  uint8_t scratch[80];
  size_t len;
  const uint8_t* p = store->GetRef(ref, &len, scratch);
  if (p == nullptr) return "<failed>";
  return std::string(reinterpret_cast<const char*>(p), len);
}

// Adds records first..last-1 as one generation; returns their references.
std::vector<uint64_t> AddGeneration(RecordStore* store, int first, int last) {
  std::vector<uint64_t> refs;
  for (int i = first; i < last; ++i) {
    std::string r = Record(i);
    EXPECT_TRUE(
        store->Add(reinterpret_cast<const uint8_t*>(r.data()), r.size()).ok());
    // The reference is taken while the record still has a number; Clear() starts the numbering
    // again from 0.
    refs.push_back(store->Ref(store->size() - 1));
  }
  return refs;
}

TEST_F(RecordStoreTest, PinnedGenerationsOutliveClear) {
  // Budget 3000: records 0-49 take 1225 bytes, 50-99 2186, 100-119 570.
  RecordStore store(&fs_, &memory_, "", 3000);
  ASSERT_TRUE(store.Init());
  std::vector<uint64_t> first = AddGeneration(&store, 0, 50);
  ASSERT_TRUE(store.Pin());
  store.Clear();
  EXPECT_EQ(store.size(), 0u);
  std::vector<uint64_t> second = AddGeneration(&store, 50, 100);
  // The 2186 bytes fit one 3000-byte chunk, so nothing has moved to the file and it is the sum,
  // 1225 + 2186 = 3411, that refuses the pin. The third generation makes it 1225 + 570 = 1795,
  // which is accepted.
  EXPECT_FALSE(store.Pin());  // both together pass the budget
  for (int i = 0; i < 50; ++i) EXPECT_EQ(GetRef(&store, first[i]), Record(i));
  store.Clear();
  // The generation that was not pinned is gone; its chunks hold the next.
  std::vector<uint64_t> third = AddGeneration(&store, 100, 120);
  ASSERT_TRUE(store.Pin());
  for (int i = 0; i < 50; ++i) EXPECT_EQ(GetRef(&store, first[i]), Record(i));
  for (int i = 0; i < 20; ++i) {
    EXPECT_EQ(GetRef(&store, third[i]), Record(100 + i));
  }
  store.Unpin();
  store.Clear();
  // Two chunks were in use, but this budget allows one to be held, so Clear() keeps one and gives
  // the other back.
  EXPECT_LE(store.chunks_in_memory(), 1u);  // kept for reuse
  EXPECT_TRUE(store.Release().ok());
  EXPECT_EQ(memory_.outstanding(), 0u);
}

TEST_F(RecordStoreTest, PinnedRecordsMovedToTheFileStayReadable) {
  RecordStore store(&fs_, &memory_, "", 1000);
  ASSERT_TRUE(store.Init());
  std::vector<uint64_t> pinned = AddGeneration(&store, 0, 30);
  ASSERT_TRUE(store.Pin());
  store.Clear();
  AddGeneration(&store, 30, 40);
  // The pinned 435 bytes are written first, at offset 0, and the 345 bytes of records 30-39 after
  // them. Clear() then takes the end of the file back to 435, not to 0.
  ASSERT_TRUE(store.GiveUpSpace().ok());  // no memory: the pinned ones go too
  EXPECT_EQ(store.chunks_in_memory(), 0u);
  store.Clear();
  // A later generation beyond the budget is written to the file again
  // without overwriting the pinned records there.
  std::vector<uint64_t> later = AddGeneration(&store, 40, 120);
  // These 80 records take 3201 bytes in four chunks, of which three have moved to the file, so
  // Pin() refuses.
  EXPECT_FALSE(store.Pin());
  for (int i = 0; i < 30; ++i) EXPECT_EQ(GetRef(&store, pinned[i]), Record(i));
  for (int i = 0; i < 80; ++i) {
    EXPECT_EQ(GetRef(&store, later[i]), Record(40 + i));
  }
  EXPECT_TRUE(store.Release().ok());
  EXPECT_EQ(memory_.outstanding(), 0u);
}

// After each way the store's current chunk ends, an empty record and then a
// chunk's worth of records start where they should and read back whole.
TEST_F(RecordStoreTest, RecordsAfterTheCurrentChunkEnds) {
  // Each entry leaves the store without a current chunk by another route; the lambdas capture
  // nothing, so they convert to plain function pointers.
  const struct {
    const char* what;
    void (*end)(RecordStore*);
    bool kept;  // the records before stay readable
  } ends[] = {
      {"cleared", [](RecordStore* s) { s->Clear(); }, false},
      {"pinned", [](RecordStore* s) { ASSERT_TRUE(s->Pin()); }, true},
      {"moved to the file",
       [](RecordStore* s) { ASSERT_TRUE(s->GiveUpSpace().ok()); }, false},
  };
  for (const auto& e : ends) {
    SCOPED_TRACE(e.what);
    RecordStore store(&fs_, &memory_, "", 300);  // 300-byte chunks
    ASSERT_TRUE(store.Init());
    std::vector<uint64_t> before = AddGeneration(&store, 1, 11);
    e.end(&store);
    // Pin() and GiveUpSpace() leave the records numbered, so Clear() is needed for the next one to
    // be number 0.
    if (store.size() != 0) store.Clear();
    // Record 81 is empty and has to start a chunk by itself. Lengths 0 to 24 then add up to
    // exactly 300, so the record of 24 bytes fills the chunk to its last byte and the one of 25
    // starts another.
    AddGeneration(&store, 81, 81 + 40);
    ASSERT_EQ(Get(&store, 0), "");
    for (int i = 0; i < 40; ++i) EXPECT_EQ(Get(&store, i), Record(81 + i));
    if (e.kept) {
      for (int i = 0; i < 10; ++i) {
        EXPECT_EQ(GetRef(&store, before[i]), Record(1 + i));
      }
    }
    EXPECT_TRUE(store.Release().ok());
  }
  EXPECT_EQ(memory_.outstanding(), 0u);
}

// One failure to bring about: `error` is what the file system reports for `op`, `expected` the
// number the store must turn it into.
struct StoreFault {
  const char* what;
  FsOp op;
  int error;
  int expected;
};

TEST_F(RecordStoreTest, FailuresOfItsFileAndMemory) {
  const StoreFault faults[] = {
      {"file cannot be made", FsOp::kOpenTmpFile, ENOSPC, kStoreFileFailed},
      {"file cannot be written", FsOp::kWrite, EIO, kStoreFileFailed},
  };
  const std::string r(80, 'x');
  for (const StoreFault& f : faults) {
    SCOPED_TRACE(f.what);
    fs_.Reset();
    fs_.FailOp(f.op, "", -1, f.error);
    // A 128-byte chunk holds one 80-byte record, so the second Add already has to move the first
    // chunk to the file and meets the fault.
    RecordStore store(&fs_, &memory_, "", 128);
    ASSERT_TRUE(store.Init());
    platform::Status rc;
    for (int i = 0; i < 10 && rc.ok(); ++i) {
      rc = store.Add(reinterpret_cast<const uint8_t*>(r.data()), r.size());
    }
    EXPECT_EQ(rc.number(), f.expected);
  }
  // A read from the file fails.
  fs_.Reset();
  fs_.FailOp(FsOp::kRead, "", -1, EIO);
  RecordStore store(&fs_, &memory_, "", 128);
  ASSERT_TRUE(store.Init());
  // Writing still works, so the first three records move to the file and only the fourth stays in
  // memory. Reading record 0 then has to use the file.
  for (int i = 0; i < 4; ++i) {
    ASSERT_TRUE(store.Add(reinterpret_cast<const uint8_t*>(r.data()), 80).ok());
  }
  EXPECT_EQ(Get(&store, 0), "<failed>");
  EXPECT_EQ(store.error().number(), kStoreFileFailed);
}

TEST_F(RecordStoreTest, NoMemoryForARecordIsNoRoom) {
  // Every chunk after the first refused; the bookkeeping has its memory.
  memory_.fail = [](int index, size_t n) {
    return index >= 1 && n == size_t{1} << 20;
  };
  RecordStore store(&fs_, &memory_, "", 1 << 20);
  ASSERT_TRUE(store.Init());  // request 0
  const std::string r(80, 'y');
  platform::Status rc;
  int added = 0;
  // The upper bound only ends the loop should Add never fail.
  while (rc.ok() && added < 100000) {
    rc = store.Add(reinterpret_cast<const uint8_t*>(r.data()), r.size());
    if (rc.ok()) ++added;
  }
  EXPECT_EQ(rc.number(), kStoreNoRoom);
  // 13107 records fill 1048560 bytes and leave 16. The next one moves the full chunk to the file,
  // is refused a new chunk, and is refused again after GiveUpSpace(), which gives kStoreNoRoom.
  EXPECT_EQ(added, (1 << 20) / 80);
}

// The refused first chunk makes Init() return false, and the destructor then runs on a store that
// holds nothing.
TEST_F(RecordStoreTest, NoMemoryAtAllCannotBeSetUp) {
  memory_.fail = [](int, size_t) { return true; };
  RecordStore store(&fs_, &memory_, "", 1 << 20);
  EXPECT_FALSE(store.Init());
}

}  // namespace
}  // namespace velmoran
