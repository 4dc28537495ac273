// Tests of the settings store core, through a scripted in-memory back-end.
#include "cfg/cfg_core.h"

#include <gtest/gtest.h>
#include <string.h>

#include <algorithm>
#include <list>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "heap_faults.h"
#include "leak_check.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <sys/mman.h>
#endif

namespace {

const uint32_t kGroup = 0x100;
const uint32_t kRegistryStorage = CFGF_REGISTRY | kGroup;
const uint32_t kFileStorage = CFGF_FILE | CFGF_PLAIN_OK | CFGF_TEXT | kGroup;

struct StoredValue {
  uint32_t type;
  std::string bytes;
};

// What a back-end's Save saw of one entry it serves.
struct SavedEntry {
  std::string key;
  std::string value;
  uint32_t flags;
};

// One back-end the factory will make: its content, answers and the record of its calls.
struct Script {
  explicit Script(const char* name) : name(name) {}
  std::string name;
  bool whole = false;      // loads everything at once
  bool loadResult = true;  // for whole back-ends
  bool saveResult = true;
  std::map<std::string, StoredValue> content;
  // Filled while the back-end lives (and after).
  uint32_t flagsGiven = 0;
  bool created = false;
  bool destroyed = false;
  std::vector<std::string> loads;
  std::vector<std::vector<SavedEntry>> saves;
};

std::vector<std::string>* g_log;  // calls of every back-end, in order
std::vector<Script*> g_pending;   // scripts for the next storages the factory makes
bool g_refuseRegistry;            // the registry factory cannot allocate
int g_refuseFileCalls;            // the file factory fails this many calls before it allocates

class ScriptedStorage : public CACfgStorage {
 public:
  ScriptedStorage(uint32_t flags, CACfgCore* core, Script* script) : CACfgStorage(flags, core), script_(script) {
    script_->flagsGiven = flags;
    script_->created = true;
  }
  ~ScriptedStorage() override {
    script_->destroyed = true;
    if (g_log) g_log->push_back(script_->name + ".destroy");
  }
  bool LoadsWhole() override { return script_->whole; }
  bool IsLoaded() override { return loaded_; }
  bool Load(const CACfgKey* key) override {
    std::string name = key->bytes ? std::string(key->bytes, key->length) : std::string();
    script_->loads.push_back(name);
    if (g_log) g_log->push_back(script_->name + ".Load(" + name + ")");
    if (script_->whole) {
      for (auto& item : script_->content) Store(item.first, item.second);
      loaded_ = true;
      return script_->loadResult;
    }
    auto found = script_->content.find(name);
    if (found == script_->content.end()) return false;
    Store(found->first, found->second);
    return true;
  }
  bool Save() override {
    if (g_log) g_log->push_back(script_->name + ".Save");
    std::vector<SavedEntry> seen;
    for (CACfgEntry* entry = core->NextEntry(nullptr); entry; entry = core->NextEntry(entry)) {
      if (!CfgStorageMatches(flags, entry->flags)) continue;
      seen.push_back({std::string(entry->key, entry->keyLength),
                      std::string(reinterpret_cast<const char*>(entry->current.data), entry->current.length),
                      entry->flags});
    }
    script_->saves.push_back(seen);
    return script_->saveResult;
  }

 private:
  void Store(const std::string& key, const StoredValue& value) {
    CACfgKey record = {key.data(), static_cast<uint32_t>(key.size())};
    core->SetEntry(&record, value.bytes.data(), static_cast<uint32_t>(value.bytes.size()), value.type,
                   flags & kCfgSelectionBits);
  }
  Script* script_;
  bool loaded_ = false;
};

CACfgStorage* MakeScripted(uint32_t flags, const CACfgStorageParams*, CACfgCore* core) {
  if (g_pending.empty()) return nullptr;
  Script* script = g_pending.front();
  CACfgStorage* storage = MemNew<ScriptedStorage>(flags, core, script);
  if (storage) g_pending.erase(g_pending.begin());
  return storage;
}
CACfgStorage* MakeFile(uint32_t flags, const CACfgStorageParams* params, CACfgCore* core) {
  if (g_refuseFileCalls > 0) {
    --g_refuseFileCalls;
    return nullptr;
  }
  return MakeScripted(flags, params, core);
}
CACfgStorage* MakeRegistry(uint32_t flags, const CACfgStorageParams* params, CACfgCore* core) {
  return g_refuseRegistry ? nullptr : MakeScripted(flags, params, core);
}
const CACfgStorageFactories kScripted = {MakeRegistry, MakeFile};

std::string Bytes(const uint8_t* data, uint32_t length) {
  return data ? std::string(reinterpret_cast<const char*>(data), length) : std::string();
}
std::string U16Bytes(const std::u16string& text) {
  return std::string(reinterpret_cast<const char*>(text.data()), text.size() * 2);
}

class CfgCoreTest : public LeakCheckTest {
 protected:
  void SetUp() override {
    LeakCheckTest::SetUp();
    g_log = &log_;
    g_pending.clear();
    g_refuseRegistry = false;
    g_refuseFileCalls = 0;
    core_ = CreateCfgWith(kScripted);
    ASSERT_NE(core_, nullptr);
  }
  void TearDown() override {
    delete core_;
    g_log = nullptr;
    LeakCheckTest::TearDown();
  }
  // Attaches a back-end that follows script.
  bool Attach(Script& script, uint32_t flags) {
    g_pending.push_back(&script);
    bool added = core_->AddStorage(flags, nullptr);
    g_pending.clear();
    return added;
  }
  std::string GetBytes(const char* key, uint32_t type, uint32_t flags = kGroup | CFGF_REGISTRY) {
    uint32_t length = 0xDEAD;
    const uint8_t* data = core_->Get(key, &length, type, flags);
    return data ? Bytes(data, length) : std::string("<null>");
  }
  // The entry of key, or null.
  const CACfgEntry* Entry(const char* key) {
    std::string wanted(key);
    for (CACfgEntry* entry = core_->NextEntry(nullptr); entry; entry = core_->NextEntry(entry)) {
      if (std::string(entry->key, entry->keyLength) == wanted) return entry;
    }
    return nullptr;
  }
  // Decodes a List result into (type, length, key) triples.
  struct Listed {
    uint32_t type;
    uint32_t length;
    std::string key;
    bool operator==(const Listed& o) const { return type == o.type && length == o.length && key == o.key; }
  };
  std::vector<Listed> ListAll(uint32_t flags = 0) {
    CADynArray<uint8_t> out;
    EXPECT_EQ(core_->List(&out, flags), &out);
    std::vector<Listed> result;
    uint32_t i = 0;
    while (i < out.count) {
      Listed item{out[i++], 0, ""};
      for (uint32_t shift = 0;; shift += 7) {
        uint8_t byte = out[i++];
        item.length |= static_cast<uint32_t>(byte & 0x7F) << shift;
        if (!(byte & 0x80)) break;
      }
      while (out[i]) item.key += static_cast<char>(out[i++]);
      ++i;
      result.push_back(item);
    }
    return result;
  }

  // Scripts live as long as the fixture, since the store's back-ends outlive the test body.
  Script& NewScript(const char* name) {
    scripts_.emplace_back(name);
    return scripts_.back();
  }

  std::list<Script> scripts_;
  std::vector<std::string> log_;
  CACfgCore* core_ = nullptr;
};

TEST(CfgRouting, MatchesNeedKindGroupAndForFilesEncodingAndFormat) {
  struct Case {
    uint32_t storage, request;
    bool matches;
  } cases[] = {
      {CFGF_REGISTRY | 0x100, CFGF_REGISTRY | 0x100, true},
      {CFGF_REGISTRY | 0x100, CFGF_REGISTRY | 0x200, false},                             // no common group
      {CFGF_REGISTRY | 0x300, CFGF_REGISTRY | CFGF_FILE | 0x200, true},                  // any common group bit
      {CFGF_REGISTRY | 0x100, CFGF_FILE | 0x100, false},                                 // no common kind
      {CFGF_REGISTRY | 0x100, CFGF_REGISTRY | 0x100 | CFGF_TEXT, true},                  // registry ignores format
      {CFGF_FILE | CFGF_TEXT | CFGF_PLAIN_OK | 0x100, CFGF_FILE | 0x100, false},         // file needs encoding...
      {CFGF_FILE | CFGF_TEXT | CFGF_PLAIN_OK | 0x100, CFGF_FILE | 0x100 | 0x10, false},  // ...and format
      {CFGF_FILE | CFGF_TEXT | CFGF_PLAIN_OK | 0x100, CFGF_FILE | 0x100 | 0x10 | 0x40, true},
      {CFGF_MEMORY | CFGF_BINARY | CFGF_ENCODED | 0x8000, 0xFFFFFE, true},
      {CFGF_MEMORY | CFGF_BINARY | CFGF_ENCODED | 0x8000, 0xFFFFFE & ~CFGF_BINARY, false},
      {0, 0xFFFFFFFF, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << std::hex << c.storage << " / " << c.request);
    EXPECT_EQ(CfgStorageMatches(c.storage, c.request), c.matches);
  }
}

TEST_F(CfgCoreTest, AddStorageNeedsAKindAndMasksFlagsToTwentySixBits) {
  Script& a = NewScript("A");
  EXPECT_FALSE(Attach(a, kGroup | CFGF_TEXT));
  EXPECT_FALSE(a.created);
  EXPECT_TRUE(Attach(a, 0xC0000000 | kRegistryStorage));
  EXPECT_EQ(a.flagsGiven, static_cast<uint32_t>(kRegistryStorage));
  EXPECT_EQ(core_->GetStorageFlags(), static_cast<uint32_t>(kRegistryStorage));

  Script& b = NewScript("B");
  EXPECT_TRUE(Attach(b, 0xFC000000 | CFGF_MAKE_DIR | CFGF_REGISTRY | 0x200));
  EXPECT_EQ(b.flagsGiven, static_cast<uint32_t>(CFGF_MAKE_DIR | CFGF_REGISTRY | 0x200)) << "bit 25 stays, 26 to 31 go";
}

TEST_F(CfgCoreTest, AddStorageFallsThroughKindsThatCannotBeMade) {
  Script& a = NewScript("A");
  g_refuseRegistry = true;
  EXPECT_TRUE(Attach(a, CFGF_REGISTRY | CFGF_FILE | CFGF_MEMORY | kGroup));
  EXPECT_EQ(a.flagsGiven, static_cast<uint32_t>(CFGF_FILE | CFGF_MEMORY | kGroup)) << "registry bit removed";

  Script& b = NewScript("B");
  EXPECT_TRUE(Attach(b, CFGF_MEMORY | kGroup));
  EXPECT_EQ(b.flagsGiven, static_cast<uint32_t>(CFGF_MEMORY | kGroup));
  EXPECT_EQ(core_->GetStorageFlags(), static_cast<uint32_t>(CFGF_FILE | CFGF_MEMORY | kGroup));

  // Nothing can be made at all.
  EXPECT_FALSE(Attach(b, CFGF_REGISTRY | kGroup));

  // A file storage that cannot be made gives way to a memory storage, without the file bit.
  Script& c = NewScript("C");
  g_refuseFileCalls = 1;
  EXPECT_TRUE(Attach(c, CFGF_FILE | CFGF_MEMORY | 0x200));
  EXPECT_EQ(c.flagsGiven, static_cast<uint32_t>(CFGF_MEMORY | 0x200));
}

TEST_F(CfgCoreTest, LoadNowLoadsAtOnceAndAFailedLoadDestroysTheStorage) {
  Script& good = NewScript("G");
  good.whole = true;
  good.content["k"] = {CFGT_ANSI, "v"};
  EXPECT_TRUE(Attach(good, kFileStorage | CFGF_LOAD_NOW));
  EXPECT_EQ(good.loads, std::vector<std::string>{""});

  Script& bad = NewScript("B");
  bad.whole = true;
  bad.loadResult = false;
  EXPECT_FALSE(Attach(bad, kFileStorage | CFGF_LOAD_NOW | 0x200));
  EXPECT_TRUE(bad.destroyed);
  EXPECT_EQ(core_->GetStorageFlags(), static_cast<uint32_t>(kFileStorage | CFGF_LOAD_NOW))
      << "the failed storage adds no flags";
}

TEST_F(CfgCoreTest, RemoveStoragesDestroysWithoutSaving) {
  Script& a = NewScript("A");
  Script& b = NewScript("B");
  ASSERT_TRUE(Attach(a, kRegistryStorage));
  ASSERT_TRUE(Attach(b, kRegistryStorage));
  ASSERT_TRUE(core_->SetHoldingWrites(true));
  core_->Set("k", "v", 1, CFGT_ANSI, kRegistryStorage);
  EXPECT_TRUE(core_->RemoveStorages());
  EXPECT_EQ(log_, (std::vector<std::string>{"A.destroy", "B.destroy"}));
  EXPECT_EQ(core_->GetStorageFlags(), 0u);
}

TEST_F(CfgCoreTest, GetAsksMatchingStoragesInAttachmentOrderUntilOneHasTheValue) {
  Script& other = NewScript("O");
  Script& first = NewScript("A");
  Script& second = NewScript("B");
  second.content["Options\\Size"] = {CFGT_ANSI, "12"};
  first.content["Other"] = {CFGT_ANSI, "1"};
  ASSERT_TRUE(Attach(other, CFGF_REGISTRY | 0x200));  // another group: never asked
  ASSERT_TRUE(Attach(first, kRegistryStorage));
  ASSERT_TRUE(Attach(second, kRegistryStorage));

  EXPECT_EQ(GetBytes("Options\\Size", CFGT_ANSI), "12");
  EXPECT_EQ(log_, (std::vector<std::string>{"A.Load(Options\\Size)", "B.Load(Options\\Size)"}));
  log_.clear();
  EXPECT_EQ(GetBytes("Options\\Size", CFGT_ANSI), "12");
  EXPECT_TRUE(log_.empty()) << "a value in memory is not loaded again";

  EXPECT_EQ(GetBytes("Missing", CFGT_ANSI), "<null>");
  EXPECT_EQ(GetBytes("Options\\Size", CFGT_ANSI, 0), "12") << "memory answers whatever the routing";
  EXPECT_EQ(core_->Get(nullptr, nullptr, CFGT_ANSI, kGroup), nullptr);
}

TEST_F(CfgCoreTest, ConvertsLoadedTextOnceToTheTypeFirstAskedFor) {
  Script& s = NewScript("S");
  s.content = {
      {"n42", {CFGT_ANSI, "42"}},
      {"max", {CFGT_ANSI, "4294967295"}},
      {"below", {CFGT_ANSI, "4294967294"}},
      {"minus", {CFGT_ANSI, "-1"}},
      {"minusU", {CFGT_ANSI, "-1"}},
      {"big", {CFGT_ANSI, "-2147483649"}},
      {"mixed", {CFGT_ANSI, "a1b2 c3"}},
      {"b64", {CFGT_ANSI, "aGVs\nbG8=IGlnbm9yZWQ="}},
      {"utf8", {CFGT_ANSI, "\xC3\xA9t\xC3\xA9"}},
      {"wide", {CFGT_UTF16, U16Bytes(u"Gr\u00FC\u00DF \u20AC")}},
      {"wideNum", {CFGT_UTF16, U16Bytes(u"77")}},
      {"raw", {CFGT_RAW, std::string("\x01\x02\x03", 3)}},
      {"odd", {CFGT_ANSI, "x"}},
      {"intMin", {CFGT_ANSI, "-2147483648"}},
      {"intMax", {CFGT_ANSI, "2147483647"}},
      {"intAbove", {CFGT_ANSI, "2147483648"}},
      {"b64bare", {CFGT_ANSI, "aGk"}},
      {"badUtf8", {CFGT_ANSI, "\xFF"}},
      {"empty", {CFGT_ANSI, ""}},
  };
  ASSERT_TRUE(Attach(s, kRegistryStorage));
  struct Case {
    const char* key;
    uint32_t type;
    std::string expected;
  } cases[] = {
      {"n42", CFGT_UINT, std::string("\x2A\0\0\0", 4)},
      {"n42", CFGT_ANSI, std::string("\x2A\0\0\0", 4)},  // fixed in its type: bytes unchanged
      {"max", CFGT_UINT, std::string("\xFF\xFF\xFF\xFF\0\0\0\0", 8)},
      {"below", CFGT_UINT, std::string("\xFE\xFF\xFF\xFF", 4)},
      {"minus", CFGT_INT, std::string("\xFF\xFF\xFF\xFF", 4)},
      {"minusU", CFGT_UINT, std::string("\x01\0\0\0", 4)},  // the sign is skipped
      {"big", CFGT_INT, std::string("\xFF\xFF\xFF\x7F\xFF\xFF\xFF\xFF", 8)},
      {"mixed", CFGT_UINT, std::string("\x7B\0\0\0", 4)},  // every digit counts: 123
      {"b64", CFGT_RAW, "hello"},
      {"utf8", CFGT_UTF16, U16Bytes(std::u16string(u"\u00E9t\u00E9") + u'\0')},
      {"wide", CFGT_ANSI, std::string("Gr\xFC\xDF \x80", 6) + '\0'},
      {"wideNum", CFGT_UINT, std::string("\x4D\0\0\0", 4)},
      {"raw", CFGT_UINT, std::string("\x01\x02\x03", 3)},  // raw bytes only change their type
      {"odd", 0x30, "<null>"},                             // no conversion to an unknown type
      {"intMin", CFGT_INT, std::string("\0\0\0\x80", 4)},
      {"intMax", CFGT_INT, std::string("\xFF\xFF\xFF\x7F", 4)},
      {"intAbove", CFGT_INT, std::string("\0\0\0\x80\0\0\0\0", 8)},
      {"b64bare", CFGT_RAW, "hi"},        // no padding: the last character counts
      {"badUtf8", CFGT_UTF16, "<null>"},  // nothing converts: empty, not a lone terminator
      {"empty", CFGT_UINT, "<null>"},     // an empty value stays empty
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    EXPECT_EQ(GetBytes(c.key, c.type), c.expected);
  }
}

TEST_F(CfgCoreTest, ConvertEntryReportsWhetherTheTypeWasTaken) {
  CACfgKey key = {"k", 1};
  ASSERT_TRUE(core_->SetEntry(&key, "\x10\x00", 2, CFGT_UINT, kRegistryStorage));
  CACfgEntry* entry = core_->NextEntry(nullptr);
  ASSERT_NE(entry, nullptr);
  EXPECT_FALSE(CACfgCore::ConvertEntry(entry, CFGT_ANSI)) << "an untyped integer has no text form";
  EXPECT_FALSE(entry->flags & CFGF_TYPED);
  EXPECT_TRUE(CACfgCore::ConvertEntry(entry, CFGT_UINT));
  EXPECT_TRUE(entry->flags & CFGF_TYPED);
  EXPECT_FALSE(CACfgCore::ConvertEntry(entry, CFGT_INT));
  EXPECT_EQ(entry->type, static_cast<uint32_t>(CFGT_UINT));
}

TEST_F(CfgCoreTest, KeysAreExactByteStrings) {
  ASSERT_TRUE(core_->SetHoldingWrites(true));
  EXPECT_NE(CACfgEntryIndex::Hash("abcdE", 5), CACfgEntryIndex::Hash("abcdF", 5)) << "the fifth byte hashes too";
  core_->Set("abcdE", "1", 1, CFGT_ANSI, kGroup);
  core_->Set("abcdF", "2", 1, CFGT_ANSI, kGroup);
  core_->Set("ABCDE", "3", 1, CFGT_ANSI, kGroup);
  EXPECT_EQ(GetBytes("abcdE", CFGT_ANSI), "1");
  EXPECT_EQ(GetBytes("abcdF", CFGT_ANSI), "2");
  EXPECT_EQ(GetBytes("ABCDE", CFGT_ANSI), "3");
  EXPECT_EQ(GetBytes("abcd", CFGT_ANSI), "<null>");
}

TEST_F(CfgCoreTest, SetCommitsEveryStorageAndClearsDirtyMarks) {
  Script& a = NewScript("A");
  Script& b = NewScript("B");
  ASSERT_TRUE(Attach(a, kRegistryStorage));
  ASSERT_TRUE(Attach(b, CFGF_REGISTRY | 0x200));
  EXPECT_TRUE(core_->Set("Options\\Size", "12", 2, CFGT_ANSI, kRegistryStorage));
  EXPECT_EQ(log_, (std::vector<std::string>{"A.Save", "B.Save"}));
  ASSERT_EQ(a.saves.size(), 1u);
  ASSERT_EQ(a.saves[0].size(), 1u);
  EXPECT_EQ(a.saves[0][0].key, "Options\\Size");
  EXPECT_EQ(a.saves[0][0].value, "12");
  EXPECT_EQ(a.saves[0][0].flags, static_cast<uint32_t>(kRegistryStorage | CFGF_DIRTY | CFGF_TYPED));
  EXPECT_TRUE(b.saves[0].empty()) << "B serves another group";

  // After the commit the mark is gone.
  core_->Set(nullptr, nullptr, 0, CFGT_RAW, 0);
  EXPECT_EQ(a.saves[1][0].flags, static_cast<uint32_t>(kRegistryStorage | CFGF_TYPED));
}

TEST_F(CfgCoreTest, SetKeepsTheCallersRoutingAndEntryBitsOnly) {
  Script& a = NewScript("A");
  ASSERT_TRUE(Attach(a, kRegistryStorage));
  const uint32_t notKept = CFGF_READONLY | CFGF_LOAD_NOW | CFGF_MAKE_DIR | 0x80000000;
  EXPECT_TRUE(core_->Set("k", "v", 1, CFGT_ANSI, kRegistryStorage | CFGF_COM_KEY | notKept));
  ASSERT_EQ(a.saves.size(), 1u);
  ASSERT_EQ(a.saves[0].size(), 1u);
  EXPECT_EQ(a.saves[0][0].flags, static_cast<uint32_t>(kRegistryStorage | CFGF_COM_KEY | CFGF_DIRTY | CFGF_TYPED));
}

TEST_F(CfgCoreTest, SetOfAnEqualValueChangesNothingButStillCommits) {
  Script& a = NewScript("A");
  a.content["k"] = {CFGT_ANSI, "7"};
  ASSERT_TRUE(Attach(a, kRegistryStorage));
  ASSERT_EQ(GetBytes("k", CFGT_UINT), std::string("\x07\0\0\0", 4));
  EXPECT_TRUE(core_->Set("k", "\x07\0\0\0", 4, CFGT_UINT, kRegistryStorage));
  ASSERT_EQ(a.saves.size(), 1u);
  ASSERT_EQ(a.saves[0].size(), 1u);
  EXPECT_FALSE(a.saves[0][0].flags & CFGF_DIRTY) << "an unchanged value is not marked";
}

TEST_F(CfgCoreTest, SetReplacesValuesThatDifferInTheLastByteOrInLength) {
  ASSERT_TRUE(core_->SetHoldingWrites(true));
  for (const char* value : {"ab", "ac", "a", "ab", "abc"}) {
    core_->Set("k", value, static_cast<uint32_t>(strlen(value)), CFGT_ANSI, kGroup);
    EXPECT_EQ(GetBytes("k", CFGT_ANSI), value);
  }
}

TEST_F(CfgCoreTest, DefaultsAreKeptApartFromTheCurrentValueWithoutADirtyMark) {
  ASSERT_TRUE(core_->SetHoldingWrites(true));
  core_->Set("k", "d1", 2, CFGT_ANSI, kGroup | CFGF_DEFAULT);
  core_->Set("k", "d2", 2, CFGT_ANSI, kGroup | CFGF_DEFAULT);
  const CACfgEntry* entry = Entry("k");
  ASSERT_NE(entry, nullptr);
  EXPECT_EQ(Bytes(entry->defaultValue.data, entry->defaultValue.length), "d2") << "a new default replaces the old one";
  EXPECT_EQ(entry->current.data, nullptr);
  EXPECT_FALSE(entry->flags & CFGF_DIRTY);

  core_->Set("k", "cur", 3, CFGT_ANSI, kGroup);
  EXPECT_TRUE(Entry("k")->flags & CFGF_DIRTY);
  core_->Set("k", "d3", 2, CFGT_ANSI, kGroup | CFGF_DEFAULT);
  EXPECT_EQ(Bytes(entry->defaultValue.data, entry->defaultValue.length), "d3");
  EXPECT_TRUE(Entry("k")->flags & CFGF_DIRTY) << "a default keeps the held change marked for saving";
  EXPECT_EQ(GetBytes("k", CFGT_ANSI), "cur");
}

TEST_F(CfgCoreTest, AOneByteUtf16ValueReadAsTextIsEmpty) {
  CACfgKey key = {"k", 1};
  ASSERT_TRUE(core_->SetEntry(&key, "A", 1, CFGT_UTF16, kGroup));
  EXPECT_EQ(GetBytes("k", CFGT_ANSI), "<null>");
  const CACfgEntry* entry = Entry("k");
  ASSERT_NE(entry, nullptr);
  EXPECT_EQ(entry->type, static_cast<uint32_t>(CFGT_ANSI));
  EXPECT_FALSE(entry->flags & CFGF_TYPED);
}

TEST_F(CfgCoreTest, ATypedSetComparesWithTheLoadedValueConvertedToItsType) {
  Script& w = NewScript("W");
  w.whole = true;
  w.content["k"] = {CFGT_ANSI, "7"};
  ASSERT_TRUE(Attach(w, kFileStorage));
  ListAll(kFileStorage);  // loads without fixing a type
  ASSERT_FALSE(Entry("k")->flags & CFGF_TYPED);
  EXPECT_TRUE(core_->Set("k", "\x07\0\0\0", 4, CFGT_UINT, kFileStorage));
  ASSERT_EQ(w.saves.size(), 1u);
  ASSERT_EQ(w.saves[0].size(), 1u);
  EXPECT_FALSE(w.saves[0][0].flags & CFGF_DIRTY) << "the loaded 7 is the same value";
  EXPECT_EQ(w.saves[0][0].value, std::string("\x07\0\0\0", 4));
}

TEST_F(CfgCoreTest, DeletingRemovesAKeyWhateverValueTheDeletingSetCarries) {
  ASSERT_TRUE(core_->SetHoldingWrites(true));
  core_->Set("defaultOnly", "d", 1, CFGT_ANSI, kGroup | CFGF_DEFAULT);
  core_->Set("same", "1", 1, CFGT_ANSI, kGroup);
  core_->Set("defaultOnly", nullptr, 0, CFGT_ANSI, kGroup | CFGF_DELETED);
  core_->Set("same", "1", 1, CFGT_ANSI, kGroup | CFGF_DELETED);
  EXPECT_TRUE(Entry("defaultOnly")->flags & CFGF_DELETED);
  EXPECT_TRUE(Entry("same")->flags & CFGF_DELETED);
  core_->SetHoldingWrites(false);
  core_->Set(nullptr, nullptr, 0, 0, 0);
  EXPECT_EQ(core_->Index().EntryCount(), 0u);
}

TEST_F(CfgCoreTest, ASetGivesTheEntryItsOwnTypeAndFlags) {
  ASSERT_TRUE(core_->SetHoldingWrites(true));
  // A typed integer cannot become text: the Set's type replaces it.
  core_->Set("k", "\x05\0\0\0", 4, CFGT_UINT, kGroup);
  core_->Set("k", "x", 1, CFGT_ANSI, kGroup);
  EXPECT_EQ(Entry("k")->type, static_cast<uint32_t>(CFGT_ANSI));
  EXPECT_EQ(GetBytes("k", CFGT_ANSI), "x");

  // A Set after a delete in the same hold revives the key.
  core_->Set("revived", "1", 1, CFGT_ANSI, kGroup | CFGF_COM_KEY);
  core_->Set("revived", nullptr, 0, CFGT_ANSI, kGroup | CFGF_DELETED);
  core_->Set("revived", "2", 1, CFGT_ANSI, kGroup);
  EXPECT_EQ(Entry("revived")->flags, kGroup | CFGF_DIRTY | CFGF_TYPED);
  // So does a Set of the very value the deleting Set carried: an equal value must not keep the mark.
  core_->Set("kept", "1", 1, CFGT_ANSI, kGroup);
  core_->Set("kept", "1", 1, CFGT_ANSI, kGroup | CFGF_DELETED);
  EXPECT_TRUE(core_->Set("kept", "1", 1, CFGT_ANSI, kGroup));
  EXPECT_EQ(Entry("kept")->flags, kGroup | CFGF_DIRTY | CFGF_TYPED);
  core_->SetHoldingWrites(false);
  core_->Set(nullptr, nullptr, 0, 0, 0);
  EXPECT_EQ(GetBytes("revived", CFGT_ANSI), "2");
  EXPECT_EQ(GetBytes("kept", CFGT_ANSI), "1") << "the key that was set again after its delete is gone";
}

TEST_F(CfgCoreTest, SaveFailureMakesSetFalseButClearsTheMarksAnyway) {
  Script& a = NewScript("A");
  Script& b = NewScript("B");
  a.saveResult = false;
  ASSERT_TRUE(Attach(a, kRegistryStorage));
  ASSERT_TRUE(Attach(b, kRegistryStorage));
  EXPECT_FALSE(core_->Set("k", "v", 1, CFGT_ANSI, kRegistryStorage));
  EXPECT_EQ(b.saves.size(), 1u) << "a failed save does not stop the others";
  a.saveResult = true;
  EXPECT_TRUE(core_->Set(nullptr, nullptr, 0, 0, 0));
  EXPECT_FALSE(a.saves[1][0].flags & CFGF_DIRTY);
  EXPECT_EQ(GetBytes("k", CFGT_ANSI), "v") << "the value stays in memory";
}

TEST_F(CfgCoreTest, HoldingWritesDefersEveryCommitToTheNextUnheldSet) {
  Script& a = NewScript("A");
  ASSERT_TRUE(Attach(a, kRegistryStorage));
  EXPECT_TRUE(core_->SetHoldingWrites(true));
  EXPECT_TRUE(core_->IsHoldingWrites());
  core_->Set("one", "1", 1, CFGT_ANSI, kRegistryStorage);
  core_->Set("two", "2", 1, CFGT_ANSI, kRegistryStorage);
  EXPECT_TRUE(a.saves.empty());
  EXPECT_FALSE(core_->SetHoldingWrites(false));
  EXPECT_TRUE(a.saves.empty()) << "leaving the hold commits nothing by itself";
  core_->Set(nullptr, nullptr, 0, 0, 0);
  ASSERT_EQ(a.saves.size(), 1u);
  EXPECT_EQ(a.saves[0].size(), 2u);
}

TEST_F(CfgCoreTest, CallerFlagsDefaultAndDirtySkipTheCommit) {
  Script& a = NewScript("A");
  ASSERT_TRUE(Attach(a, kRegistryStorage));
  core_->Set("k", "d", 1, CFGT_ANSI, kRegistryStorage | CFGF_DEFAULT);
  core_->Set("k2", "x", 1, CFGT_ANSI, kRegistryStorage | CFGF_DIRTY);
  EXPECT_TRUE(a.saves.empty());
  // A default alone gives no current value.
  EXPECT_EQ(GetBytes("k", CFGT_ANSI), "<null>");
  EXPECT_EQ(a.loads, std::vector<std::string>{"k"}) << "an empty current value is asked from storage";
  uint32_t length = 0xDEAD;
  EXPECT_EQ(core_->Get("k", &length, CFGT_ANSI, 0), nullptr);
  EXPECT_EQ(length, 0u) << "the empty value's length";
  length = 0xDEAD;
  EXPECT_EQ(core_->Get("missing", &length, CFGT_ANSI, 0), nullptr);
  EXPECT_EQ(length, 0xDEADu) << "no entry: the length is not touched";
}

TEST_F(CfgCoreTest, ASetWithAnEmptyKeyIsAPlainCommit) {
  Script& a = NewScript("A");
  ASSERT_TRUE(Attach(a, kRegistryStorage));
  EXPECT_TRUE(core_->Set("", "v", 1, CFGT_ANSI, kRegistryStorage));
  EXPECT_EQ(a.saves.size(), 1u);
  EXPECT_EQ(core_->Index().EntryCount(), 0u);
}

TEST_F(CfgCoreTest, DeletedEntriesAreSavedThenRemovedAtTheCommit) {
  Script& a = NewScript("A");
  ASSERT_TRUE(Attach(a, kRegistryStorage));
  ASSERT_TRUE(core_->SetHoldingWrites(true));
  core_->Set("keep", "1", 1, CFGT_ANSI, kRegistryStorage);
  core_->Set("gone", "2", 1, CFGT_ANSI, kRegistryStorage);
  core_->Set("gone", nullptr, 0, CFGT_ANSI, kRegistryStorage | CFGF_DELETED);
  auto listed = ListAll();
  EXPECT_EQ(listed.size(), 2u) << "a deleted key stays listed until the commit";

  core_->SetHoldingWrites(false);
  EXPECT_TRUE(core_->Set(nullptr, nullptr, 0, 0, 0));
  ASSERT_EQ(a.saves.size(), 1u);
  ASSERT_EQ(a.saves[0].size(), 2u);
  bool sawDeleted = false;
  for (auto& saved : a.saves[0]) sawDeleted |= saved.key == "gone" && (saved.flags & CFGF_DELETED);
  EXPECT_TRUE(sawDeleted);
  listed = ListAll();
  ASSERT_EQ(listed.size(), 1u);
  EXPECT_EQ(listed[0].key, "keep");
  EXPECT_EQ(core_->Index().EntryCount(), 1u);
}

TEST_F(CfgCoreTest, ALoadedValueTakesTheTypeTheEntryAlreadyHas) {
  core_->Set("k", "\x05\0\0\0", 4, CFGT_UINT, kRegistryStorage);  // committed: no change held
  CACfgKey key = {"k", 1};
  ASSERT_TRUE(core_->SetEntry(&key, "9", 1, CFGT_ANSI, kRegistryStorage));
  EXPECT_EQ(GetBytes("k", CFGT_UINT), std::string("\x09\0\0\0", 4));
}

TEST_F(CfgCoreTest, ALoadedValueIsConvertedAtOnceAndAnEqualOneChangesNothing) {
  // Committed values: a load may replace them (a held change it never replaces).
  core_->Set("changed", "\x05\0\0\0", 4, CFGT_UINT, kGroup);
  core_->Set("equal", "\x05\0\0\0", 4, CFGT_UINT, kGroup);
  struct Case {
    const char* key;
    const char* loaded;
    std::string value;
    uint32_t flags;
  } cases[] = {
      {"changed", "9", std::string("\x09\0\0\0", 4), kRegistryStorage | CFGF_TYPED},
      {"equal", "5", std::string("\x05\0\0\0", 4), kGroup | CFGF_TYPED},  // untouched
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    CACfgKey key = {c.key, static_cast<uint32_t>(strlen(c.key))};
    ASSERT_TRUE(core_->SetEntry(&key, c.loaded, 1, CFGT_ANSI, kRegistryStorage));
    const CACfgEntry* entry = Entry(c.key);
    EXPECT_EQ(entry->type, static_cast<uint32_t>(CFGT_UINT));
    EXPECT_EQ(entry->flags, c.flags);
    EXPECT_EQ(GetBytes(c.key, CFGT_ANSI), c.value) << "typed: read as it is";
  }
}

TEST_F(CfgCoreTest, ListEncodesTypeLengthAndKeyOfEveryEntry) {
  ASSERT_TRUE(core_->SetHoldingWrites(true));
  std::string v127(127, 'x'), v128(128, 'y'), v300(300, 'z');
  core_->Set("a", v127.data(), 127, CFGT_ANSI, kGroup);
  core_->Set("b", v128.data(), 128, CFGT_RAW, kGroup);
  core_->Set("c", v300.data(), 300, 0x1234, kGroup);
  core_->Set("d", "x", 1, CFGT_ANSI, kGroup | CFGF_DEFAULT);
  auto listed = ListAll();
  std::sort(listed.begin(), listed.end(), [](const Listed& x, const Listed& y) { return x.key < y.key; });
  std::vector<Listed> expected = {{CFGT_ANSI, 127, "a"}, {CFGT_RAW, 128, "b"}, {0x34, 300, "c"}, {CFGT_ANSI, 0, "d"}};
  EXPECT_EQ(listed, expected);

  // The bytes themselves: 128 is 80 01, 300 is AC 02.
  CADynArray<uint8_t> out;
  core_->List(&out, 0);
  std::string raw(reinterpret_cast<const char*>(out.data), out.count);
  EXPECT_NE(raw.find(std::string("\x00\x80\x01"
                                 "b\0",
                                 5)),
            std::string::npos);
  EXPECT_NE(raw.find(std::string("\x34\xAC\x02"
                                 "c\0",
                                 5)),
            std::string::npos);

  // An array that holds something is emptied first.
  CADynArray<uint8_t> used;
  ASSERT_TRUE(used.AppendCopy(reinterpret_cast<const uint8_t*>("junk"), 4));
  core_->List(&used, 0);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(used.data), used.count), raw);
}

TEST_F(CfgCoreTest, ListLoadsWholeStoragesNotYetLoaded) {
  Script& whole = NewScript("W");
  Script& keyed = NewScript("K");
  Script& other = NewScript("O");
  whole.whole = true;
  whole.content["w"] = {CFGT_ANSI, "1"};
  keyed.content["k"] = {CFGT_ANSI, "2"};
  other.whole = true;
  other.content["o"] = {CFGT_ANSI, "3"};
  ASSERT_TRUE(Attach(whole, kFileStorage));
  ASSERT_TRUE(Attach(keyed, kRegistryStorage));
  ASSERT_TRUE(Attach(other, CFGF_FILE | CFGF_PLAIN_OK | CFGF_TEXT | 0x200));  // another group
  EXPECT_TRUE(ListAll().empty()) << "no routing flags: nothing is loaded";
  auto listed = ListAll(kFileStorage | CFGF_REGISTRY);
  ASSERT_EQ(listed.size(), 1u);
  EXPECT_EQ(listed[0].key, "w");
  ListAll(kFileStorage);
  EXPECT_EQ(whole.loads.size(), 1u) << "a loaded storage is not loaded again";
  EXPECT_TRUE(keyed.loads.empty());
  EXPECT_TRUE(other.loads.empty()) << "a whole storage that does not match is not loaded";
}

// Values too long for an entry's own room, which live in heap blocks of their own.
const std::string kLongOld(40, 'o'), kLongNew(40, 'n');

TEST_F(CfgCoreTest, PinnedReadersKeepTheirPointersUntilUnpin) {
  ASSERT_TRUE(core_->SetHoldingWrites(true));
  core_->Set("k", kLongOld.data(), 40, CFGT_ANSI, kGroup);
  core_->Pin();
  const uint8_t* old = core_->Get("k", nullptr, CFGT_ANSI, kGroup);
  core_->Set("k", kLongNew.data(), 40, CFGT_ANSI, kGroup);
  EXPECT_EQ(core_->ParkedCount(), 1u);
  EXPECT_EQ(Bytes(old, 40), kLongOld) << "the displaced block is parked, not freed";
  EXPECT_EQ(GetBytes("k", CFGT_ANSI), kLongNew);
  core_->Unpin();
  EXPECT_EQ(core_->ParkedCount(), 0u);

  // An Unpin without its Pin drives the count below 0: displaced blocks are then freed at once.
  core_->Unpin();
  EXPECT_EQ(core_->PinCount(), -1);
  core_->Set("k", kLongOld.data(), 40, CFGT_ANSI, kGroup);
  EXPECT_EQ(core_->ParkedCount(), 0u);
  core_->Pin();
  ASSERT_EQ(core_->PinCount(), 0);
  core_->Set("k", kLongNew.data(), 40, CFGT_ANSI, kGroup);
  EXPECT_EQ(core_->ParkedCount(), 0u) << "an unpinned store frees displaced blocks at once";
}

// A value that fits the entry's room (with its two zero bytes) is kept there and costs no block;
// one byte more and it is a block of its own. Either way it reads back terminated.
TEST_F(CfgCoreTest, ShortValuesLiveInTheEntryAndLongerOnesInBlocks) {
  ASSERT_TRUE(core_->SetHoldingWrites(true));
  ASSERT_TRUE(core_->Set("first", "x", 1, CFGT_ANSI, kGroup));  // takes the first pool block
  const uint32_t fits = kCfgShortValueRoom - 2;
  for (uint32_t length : {1u, fits - 1, fits, fits + 1, 200u}) {
    SCOPED_TRACE(length);
    const std::string value(length, static_cast<char>('a' + length % 26));
    const int32_t before = MemLiveBlocks();
    ASSERT_TRUE(core_->Set("k", value.data(), length, CFGT_ANSI, kGroup));
    const CACfgEntry* entry = Entry("k");
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->HoldsShortValue(), length <= fits);
    uint32_t got = 0;
    const uint8_t* data = core_->Get("k", &got, CFGT_ANSI, kGroup);
    ASSERT_EQ(Bytes(data, got), value);
    EXPECT_EQ(data[length], 0);
    EXPECT_EQ(data[length + 1], 0);
    ASSERT_TRUE(core_->Set("k", nullptr, 0, CFGT_ANSI, kGroup | CFGF_DELETED));
    core_->SetHoldingWrites(false);
    core_->Set(nullptr, nullptr, 0, 0, 0);
    core_->SetHoldingWrites(true);
    EXPECT_EQ(MemLiveBlocks(), before) << "whichever way it was kept, nothing stays behind";
  }
}

// While pinned, a reader of a short value holds bytes in the entry itself. They stay as they were
// through later Sets (whose values then take heap blocks), through the key's removal at a commit
// and through new keys that would otherwise reuse its node; after Unpin the node serves again.
TEST_F(CfgCoreTest, PinnedReadersOfShortValuesKeepTheirBytes) {
  ASSERT_TRUE(core_->SetHoldingWrites(true));
  ASSERT_TRUE(core_->Set("k", "old", 3, CFGT_ANSI, kGroup));
  ASSERT_TRUE(core_->Set("dropped", "gone", 4, CFGT_ANSI, kGroup));
  core_->Pin();
  const uint8_t* old = core_->Get("k", nullptr, CFGT_ANSI, kGroup);
  ASSERT_TRUE(Entry("k")->HoldsShortValue());
  // A key removed at once (as a back-end does when its file lost it) leaves its node alone too.
  const uint8_t* gone = core_->Get("dropped", nullptr, CFGT_ANSI, kGroup);
  const CACfgEntry* droppedNode = Entry("dropped");
  core_->DropEntry(const_cast<CACfgEntry*>(droppedNode));
  EXPECT_EQ(Entry("dropped"), nullptr);
  ASSERT_TRUE(core_->Set("k", "new", 3, CFGT_ANSI, kGroup));
  EXPECT_FALSE(Entry("k")->HoldsShortValue()) << "a value set while pinned does not overwrite the room";
  EXPECT_EQ(core_->ParkedCount(), 0u) << "a short value has no block to park";
  const uint8_t* newer = core_->Get("k", nullptr, CFGT_ANSI, kGroup);
  ASSERT_TRUE(core_->Set("k", "two", 3, CFGT_ANSI, kGroup));
  EXPECT_EQ(core_->ParkedCount(), 1u) << "the heap block it took is parked in turn";
  const CACfgEntry* node = Entry("k");
  ASSERT_TRUE(core_->Set("k", nullptr, 0, CFGT_ANSI, kGroup | CFGF_DELETED));
  core_->SetHoldingWrites(false);
  core_->Set(nullptr, nullptr, 0, 0, 0);
  EXPECT_EQ(GetBytes("k", CFGT_ANSI, kGroup), "<null>");
  std::vector<std::string> keys;
  for (int i = 0; i < 20; ++i) {
    keys.push_back("n" + std::to_string(i));
    ASSERT_TRUE(core_->Set(keys.back().c_str(), "fresh value", 11, CFGT_ANSI, kGroup));
  }
  for (const std::string& key : keys) {
    EXPECT_NE(Entry(key.c_str()), node) << "a retired node is not reused";
    EXPECT_NE(Entry(key.c_str()), droppedNode) << "a retired node is not reused";
  }
  EXPECT_EQ(Bytes(old, 3), "old");
  EXPECT_EQ(Bytes(gone, 4), "gone");
  EXPECT_EQ(Bytes(newer, 3), "new");
  core_->Unpin();
  ASSERT_TRUE(core_->Set("k", "back", 4, CFGT_ANSI, kGroup));
  ASSERT_TRUE(core_->Set("again", "back", 4, CFGT_ANSI, kGroup));
  EXPECT_EQ(std::set<const CACfgEntry*>({Entry("k"), Entry("again")}), std::set<const CACfgEntry*>({node, droppedNode}))
      << "after Unpin the nodes are free again";
  EXPECT_TRUE(Entry("k")->HoldsShortValue());
}

TEST_F(CfgCoreTest, DestroyingAPinnedStoreReleasesItsParkedBlocks) {
  ASSERT_TRUE(core_->SetHoldingWrites(true));
  core_->Set("k", kLongOld.data(), 40, CFGT_ANSI, kGroup);
  core_->Pin();
  core_->Set("k", kLongNew.data(), 40, CFGT_ANSI, kGroup);
  ASSERT_EQ(core_->ParkedCount(), 1u);
  delete core_;
  core_ = nullptr;
  EXPECT_EQ(LiveSinceStart(), 0);
}

TEST_F(CfgCoreTest, DestructionCommitsUnlessHoldingWrites) {
  Script& a = NewScript("A");
  ASSERT_TRUE(Attach(a, kRegistryStorage));
  ASSERT_TRUE(core_->SetHoldingWrites(true));
  core_->Set("k", "v", 1, CFGT_ANSI, kRegistryStorage);
  delete core_;
  core_ = nullptr;
  EXPECT_EQ(log_, std::vector<std::string>{"A.destroy"}) << "held changes are lost, not saved";

  Script& b = NewScript("B");
  core_ = CreateCfgWith(kScripted);
  ASSERT_TRUE(Attach(b, kRegistryStorage));
  log_.clear();
  delete core_;
  core_ = nullptr;
  EXPECT_EQ(log_, (std::vector<std::string>{"B.Save", "B.destroy"}));
}

TEST_F(CfgCoreTest, IndexStartsWith1229BucketsAndGrowsPastTwiceThat) {
  EXPECT_EQ(core_->Index().BucketCount(), 1229u);
  ASSERT_TRUE(core_->SetHoldingWrites(true));
  char key[32];
  for (int i = 0; i < 2459; ++i) {
    snprintf(key, sizeof key, "k%07d", i);
    core_->Set(key, "v", 1, CFGT_ANSI, kGroup);
  }
  EXPECT_EQ(core_->Index().BucketCount(), 1229u) << "2459 entries do not yet exceed 2 x 1229 before the last insert";
  core_->Set("one more", "v", 1, CFGT_ANSI, kGroup);
  // ceil((2459 + 491) * 3 / 4) = 2213, a prime.
  EXPECT_EQ(core_->Index().BucketCount(), 2213u);
  for (int i = 0; i < 2459; i += 97) {
    snprintf(key, sizeof key, "k%07d", i);
    EXPECT_EQ(GetBytes(key, CFGT_ANSI), "v") << key;
  }
}

// A Get without the lock may still be reading a table the index has outgrown: replaced tables stay
// until the store is destroyed (the fixture's leak check sees them go), one block for each growth
// and none for Sets that add no key. Sets of the same keys again and again, deletes and their
// commits take no more memory than the first Sets took.
TEST_F(CfgCoreTest, TablesStayUntilDestructionAndRepeatedSetsTakeNoMoreMemory) {
  ASSERT_TRUE(core_->SetHoldingWrites(true));
  const int32_t empty = MemLiveBlocks();
  char key[48];
  for (int i = 0; i <= 2459; ++i) {
    snprintf(key, sizeof key, "k%07d", i);
    core_->Set(key, "v", 1, CFGT_ANSI, kGroup);
  }
  ASSERT_EQ(core_->Index().BucketCount(), 2213u);
  // The pool blocks of 2460 nodes (114, 228, ... 1824 entries: 5 blocks) and the new table, with the
  // old one kept.
  EXPECT_EQ(MemLiveBlocks() - empty, 5 + 1);
  const std::string kLong(40, 'l');
  const char* keys[] = {"short", "a key too long to be kept in its own node"};
  for (const char* k : keys) core_->Set(k, kLong.data(), 40, CFGT_ANSI, kGroup);
  const int32_t settled = MemLiveBlocks();
  for (int round = 0; round < 2000; ++round) {
    for (const char* k : keys) {
      // Short and long values in turn, a delete and its commit now and then.
      if (round % 10 == 9) {
        core_->Set(k, nullptr, 0, CFGT_ANSI, kGroup | CFGF_DELETED);
        core_->SetHoldingWrites(false);
        core_->Set(nullptr, nullptr, 0, 0, 0);
        core_->SetHoldingWrites(true);
      }
      core_->Set(k, round % 2 ? "v" : kLong.data(), round % 2 ? 1 : 40, CFGT_ANSI, kGroup);
    }
  }
  for (const char* k : keys) core_->Set(k, kLong.data(), 40, CFGT_ANSI, kGroup);
  EXPECT_EQ(MemLiveBlocks(), settled);
  EXPECT_EQ(GetBytes(keys[1], CFGT_ANSI), kLong);
}

TEST(CfgIndex, EveryByteOfAKeyMovesItsHash) {
  // Pairs the XOR of whole words could not tell apart: the last one to three bytes, words that
  // cancel, swapped words, a longer key of zero bytes.
  struct Case {
    const char* a;
    uint32_t aLength;
    const char* b;
    uint32_t bLength;
  } cases[] = {
      {"a", 1, "b", 1},
      {"abc", 3, "abd", 3},
      {"abcdE", 5, "abcdF", 5},
      {"abcdefg", 7, "abcdefh", 7},
      {"abcdefgh", 8, "efghabcd", 8},
      {"\x01\0\0\0\x01\0\0\0", 8, "\0\0\0\0\0\0\0\0", 8},
      {"", 0, "\0", 1},
      {"\0\0\0\0", 4, "\0\0\0\0\0\0\0\0", 8},
  };
  for (const Case& c : cases) {
    EXPECT_NE(CACfgEntryIndex::Hash(c.a, c.aLength), CACfgEntryIndex::Hash(c.b, c.bLength)) << c.a << " / " << c.b;
  }
  // Each of the bytes of a key of 1 to 12 bytes, flipped in any bit, changes the hash.
  char key[12] = {'S', 'e', 'c', 't', 'i', 'o', 'n', '0', '0', '\\', 'K', '7'};
  for (uint32_t length = 1; length <= sizeof key; ++length) {
    uint32_t base = CACfgEntryIndex::Hash(key, length);
    for (uint32_t i = 0; i < length; ++i) {
      for (int bit = 0; bit < 8; ++bit) {
        key[i] ^= static_cast<char>(1 << bit);
        EXPECT_NE(CACfgEntryIndex::Hash(key, length), base) << "length " << length << " byte " << i << " bit " << bit;
        key[i] ^= static_cast<char>(1 << bit);
      }
    }
  }
}

TEST(CfgIndex, HashOfATerminatedKeyIsTheHashOfItsBytesAndLength) {
  // Every length up to 40 (every tail of one to three bytes), bytes from 0x80 up included; each key
  // in a block of its exact size, followed by bytes that are not zero.
  for (uint32_t length = 0; length <= 40; ++length) {
    std::vector<char> key(length + 4, 'x');
    for (uint32_t i = 0; i < length; ++i) key[i] = static_cast<char>(i % 3 == 2 ? 0x80 + i * 7 : 'a' + i % 26);
    key[length] = 0;
    uint32_t measured = 0xDEAD, tail = 0xDEAD;
    EXPECT_EQ(CACfgEntryIndex::HashTerminated(key.data(), &measured, &tail), CACfgEntryIndex::Hash(key.data(), length))
        << "length " << length;
    EXPECT_EQ(measured, length);
    uint32_t expectedTail = 0;
    for (uint32_t i = length; i-- > (length & ~3u);) expectedTail = expectedTail << 8 | static_cast<uint8_t>(key[i]);
    EXPECT_EQ(tail, expectedTail) << "length " << length;
  }
}

// The hash reads four bytes at once where they lie in one page: a key whose terminator is the last
// byte before a page that cannot be read hashes without a fault, from every start in a word.
TEST(CfgIndex, HashOfATerminatedKeyReadsNothingOfTheNextPage) {
  const size_t kPage = 4096;
#ifdef _WIN32
  char* pages = static_cast<char*>(VirtualAlloc(nullptr, 2 * kPage, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE));
  ASSERT_NE(pages, nullptr);
  DWORD old = 0;
  ASSERT_TRUE(VirtualProtect(pages + kPage, kPage, PAGE_NOACCESS, &old));
#else
  void* mapped = mmap(nullptr, 2 * kPage, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  ASSERT_NE(mapped, MAP_FAILED);
  char* pages = static_cast<char*>(mapped);
  ASSERT_EQ(mprotect(pages + kPage, kPage, PROT_NONE), 0);
#endif
  for (uint32_t length = 0; length <= 13; ++length) {
    for (uint32_t gap = 0; gap < 4; ++gap) {
      // gap bytes of padding between the terminator and the page's end.
      char* end = pages + kPage - gap;
      char* key = end - length - 1;
      memset(pages, 'p', kPage);
      for (uint32_t i = 0; i < length; ++i) key[i] = static_cast<char>('a' + (i * 5 + gap) % 26);
      key[length] = 0;
      uint32_t measured = 0, tail = 0;
      EXPECT_EQ(CACfgEntryIndex::HashTerminated(key, &measured, &tail), CACfgEntryIndex::Hash(key, length))
          << "length " << length << ", gap " << gap;
      EXPECT_EQ(measured, length);
    }
  }
#ifdef _WIN32
  VirtualFree(pages, 0, MEM_RELEASE);
#else
  munmap(pages, 2 * kPage);
#endif
}

TEST_F(CfgCoreTest, KeysAroundTheShortKeyRoomAreFoundByTheirBytesAlone) {
  // Keys that fit the entry's own room are compared there, longer ones through their heap copy; a
  // neighbour differing in its last byte only, or one byte shorter, is another key.
  const uint32_t room = sizeof(CACfgEntry{}.shortKey);
  ASSERT_TRUE(core_->SetHoldingWrites(true));
  for (uint32_t length = room - 2; length <= room + 1; ++length) {
    const std::string key(length, 'k');
    core_->Set(key.c_str(), key.c_str(), length, CFGT_ANSI, kGroup);
  }
  for (uint32_t length = room - 2; length <= room + 1; ++length) {
    const std::string key(length, 'k');
    EXPECT_EQ(GetBytes(key.c_str(), CFGT_ANSI), key) << "length " << length;
    std::string neighbour = key;
    neighbour.back() = 'j';
    EXPECT_EQ(GetBytes(neighbour.c_str(), CFGT_ANSI), "<null>") << "length " << length;
  }
  EXPECT_EQ(GetBytes(std::string(room - 3, 'k').c_str(), CFGT_ANSI), "<null>");
}

// The keys that made chains of 1000 entries under a hash of whole words: 100 sections of 1000
// numbered keys each.
TEST_F(CfgCoreTest, NumberedKeysSpreadOverTheBuckets) {
  ASSERT_TRUE(core_->SetHoldingWrites(true));
  char key[32];
  for (int section = 0; section < 100; ++section) {
    for (int k = 0; k < 1000; ++k) {
      snprintf(key, sizeof key, "Section%02d\\Key%05d", section, k);
      core_->Set(key, "v", 1, CFGT_ANSI, kGroup);
    }
  }
  const CACfgEntryIndex& index = core_->Index();
  EXPECT_EQ(index.EntryCount(), 100000u);
  EXPECT_EQ(index.BucketCount(), 75503u);
  EXPECT_LE(index.LongestChain(), 12u) << "1.3 entries per bucket on average";
  EXPECT_EQ(GetBytes("Section42\\Key00777", CFGT_ANSI), "v");
}

// Keys that share a bucket: the bucket's first two places and the rest of the chain stay right
// through removals in every order and new keys taken into freed nodes; keys whose whole hashes are
// equal are told apart by their bytes.
TEST_F(CfgCoreTest, KeysSharingABucketStayFoundThroughRemovalsInAnyOrder) {
  ASSERT_TRUE(core_->SetHoldingWrites(true));
  const uint32_t buckets = core_->Index().BucketCount();
  // Two keys of one hash, then keys of the same bucket, the last of which is never stored.
  std::map<uint32_t, std::string> byHash;
  std::vector<std::string> keys;
  char key[32];
  for (int i = 0; keys.empty(); ++i) {
    snprintf(key, sizeof key, "c%d", i);
    const uint32_t hash = CACfgEntryIndex::Hash(key, static_cast<uint32_t>(strlen(key)));
    auto placed = byHash.emplace(hash, key);
    if (!placed.second) keys = {placed.first->second, key};
  }
  const uint32_t bucket = CACfgEntryIndex::Hash(keys[0].c_str(), static_cast<uint32_t>(keys[0].size())) % buckets;
  for (int i = 0; keys.size() < 6; ++i) {
    snprintf(key, sizeof key, "b%d", i);
    if (CACfgEntryIndex::Hash(key, static_cast<uint32_t>(strlen(key))) % buckets == bucket) keys.push_back(key);
  }
  const std::string absent = keys.back();
  keys.pop_back();

  auto commit = [&] {
    core_->SetHoldingWrites(false);
    core_->Set(nullptr, nullptr, 0, 0, 0);
    core_->SetHoldingWrites(true);
  };
  auto walk = [&] {
    std::vector<std::string> seen;
    for (CACfgEntry* e = core_->NextEntry(nullptr); e; e = core_->NextEntry(e)) seen.emplace_back(e->key, e->keyLength);
    return seen;
  };
  // The orders of removal of the first four keys; the fifth stays, and each round stores in
  // another order, so that every key takes every place of the chain.
  std::vector<int> order = {0, 1, 2, 3};
  int round = 0;
  do {
    SCOPED_TRACE(round);
    std::vector<std::string> stored(keys);
    std::rotate(stored.begin(), stored.begin() + round % stored.size(), stored.end());
    for (const std::string& k : stored) ASSERT_TRUE(core_->Set(k.c_str(), k.data(), static_cast<uint32_t>(k.size()), CFGT_ANSI, kGroup));
    // New keys go first in their chain, so the walk gives them newest first.
    std::vector<std::string> chain(stored.rbegin(), stored.rend());
    for (int step = 0; step <= 4; ++step) {
      EXPECT_EQ(walk(), chain) << "step " << step;
      for (const std::string& k : keys) {
        const bool held = std::find(chain.begin(), chain.end(), k) != chain.end();
        EXPECT_EQ(GetBytes(k.c_str(), CFGT_ANSI, kGroup), held ? k : "<null>") << k << " step " << step;
      }
      EXPECT_EQ(GetBytes(absent.c_str(), CFGT_ANSI, kGroup), "<null>");
      if (step == 4) break;
      const std::string& gone = stored[order[step]];
      core_->Set(gone.c_str(), nullptr, 0, CFGT_ANSI, kGroup | CFGF_DELETED);
      commit();
      chain.erase(std::find(chain.begin(), chain.end(), gone));
    }
    core_->Set(stored[4].c_str(), nullptr, 0, CFGT_ANSI, kGroup | CFGF_DELETED);
    commit();
    ASSERT_TRUE(walk().empty());
    ++round;
  } while (std::next_permutation(order.begin(), order.end()));
}

TEST(CfgIndex, PrimesAtLeast) {
  struct Case {
    uint32_t n, prime;
  } cases[] = {{2, 2}, {3, 3}, {4, 5}, {9, 11}, {17, 17}, {1225, 1229}, {2213, 2213}, {2214, 2221}};
  for (const Case& c : cases) EXPECT_EQ(CACfgEntryIndex::PrimeAtLeast(c.n), c.prime) << c.n;
}

// The bucket of a hash, found by a multiplication, is the remainder of the division for every
// hash: the divisors the table takes (primes from 13 up) and others, with the hashes at the edges
// of each quotient and a spread of others.
TEST(CfgIndex, BucketsByMultiplicationAreTheRemaindersOfTheDivision) {
  std::vector<uint32_t> divisors = {2, 3, 7, 13, 1229, 75503, 65536, 65537, 0x7FFFFFFF, 0x80000000u, 0xFFFFFFFBu};
  for (uint32_t n = 17; n < 0x40000000u; n = n + n / 5 + 1) divisors.push_back(CACfgEntryIndex::PrimeAtLeast(n));
  std::mt19937 random(99);
  for (uint32_t d : divisors) {
    const CACfgEntryIndex::CADivisor divisor(d);
    std::vector<uint32_t> hashes = {0, 1, d - 1, d, d + 1, 0xFFFFFFFFu, 0xFFFFFFFEu, 0x80000000u, 0x7FFFFFFFu};
    for (uint32_t q = 1; q < 0xFFFFFFFFu / d && hashes.size() < 200; q = q * 3 + 1) {
      hashes.push_back(q * d - 1);
      hashes.push_back(q * d);
    }
    for (int k = 0; k < 2000; ++k) hashes.push_back(static_cast<uint32_t>(random()));
    for (uint32_t h : hashes) ASSERT_EQ(divisor.Remainder(h), h % d) << h << " % " << d;
  }
}

// Under every possible heap failure a Set either happens or leaves the store as it was.
TEST_F(CfgCoreTest, SetUnderHeapFailureStoresOrChangesNothing) {
  ASSERT_TRUE(core_->SetHoldingWrites(true));
  core_->Set("existing", "old", 3, CFGT_ANSI, kGroup);
  ForEachHeapFault([&](HeapFault& fault) {
    fault.Arm();
    bool changed = core_->Set("existing", "new", 3, CFGT_ANSI, kGroup);
    bool created = core_->Set("fresh", "value", 5, CFGT_ANSI, kGroup);
    bool hit = fault.Disarm();
    EXPECT_EQ(GetBytes("existing", CFGT_ANSI), changed ? "new" : "old");
    EXPECT_EQ(GetBytes("fresh", CFGT_ANSI), created ? "value" : "<null>");
    if (!hit) return;
    core_->Set("existing", "old", 3, CFGT_ANSI, kGroup);
    CACfgKey fresh = {"fresh", 5};
    core_->SetEntry(&fresh, nullptr, 0, CFGT_ANSI, CFGF_DELETED);
    core_->SetHoldingWrites(false);
    core_->Set(nullptr, nullptr, 0, 0, 0);
    core_->SetHoldingWrites(true);
  });
}

TEST_F(CfgCoreTest, AWriteThroughSetReportsAValueThatFoundNoMemory) {
  Script& a = NewScript("A");
  ASSERT_TRUE(Attach(a, kRegistryStorage));
  MemFaultAfter(1);  // the value's copy
  bool stored = core_->Set("k", kLongOld.data(), 40, CFGT_ANSI, kRegistryStorage);
  MemFaultAfter(0);
  EXPECT_FALSE(stored);
  EXPECT_EQ(a.saves.size(), 1u) << "the commit still runs";
  EXPECT_EQ(GetBytes("k", CFGT_ANSI), "<null>");
}

// While pinned, a Set either parks the displaced block or changes nothing.
// Values short and long: a short one set while pinned needs a heap block, a long one always does.
TEST_F(CfgCoreTest, PinnedSetUnderHeapFailureParksOrChangesNothing) {
  for (uint32_t length : {3u, 40u}) {
    SCOPED_TRACE(length);
    ASSERT_TRUE(core_->SetHoldingWrites(true));
    const std::string first(length, 'f'), one(length, '1'), two(length, '2');
    core_->Set("k", first.data(), length, CFGT_ANSI, kGroup);
    core_->Pin();
    const uint8_t* old = core_->Get("k", nullptr, CFGT_ANSI, kGroup);
    std::string expected = first;
    ForEachHeapFault([&](HeapFault& fault) {
      const uint32_t parked = core_->ParkedCount();
      const bool inRoom = Entry("k")->HoldsShortValue();
      const std::string& next = fault.n() % 2 ? one : two;
      fault.Arm();
      bool changed = core_->Set("k", next.data(), length, CFGT_ANSI, kGroup);
      fault.Disarm();
      if (changed) expected = next;
      EXPECT_EQ(GetBytes("k", CFGT_ANSI), expected);
      EXPECT_EQ(core_->ParkedCount(), parked + (changed && !inRoom ? 1 : 0));
      EXPECT_EQ(Bytes(old, length), first);
    });
    core_->Unpin();
  }
}

// Entries come from pool blocks of 114, 228, ... entries; removed ones are reused first.
TEST_F(CfgCoreTest, EntriesComeFromDoublingPoolBlocksAndAreReused) {
  ASSERT_TRUE(core_->SetHoldingWrites(true));
  int32_t base = MemLiveBlocks();
  // Keys too long for their node, so that each entry has one block: its key.
  char key[64];
  const char* kKey = "k%d-a key too long to be kept in its node";
  struct Case {
    int keys, poolBlocks;
  } cases[] = {{1, 1}, {114, 1}, {115, 2}, {342, 2}, {343, 3}};
  int made = 0;
  for (const Case& c : cases) {
    for (; made < c.keys; ++made) {
      snprintf(key, sizeof key, kKey, made);
      core_->Set(key, nullptr, 0, CFGT_ANSI, kGroup);
    }
    EXPECT_EQ(MemLiveBlocks() - base, c.keys + c.poolBlocks) << c.keys;
  }
  for (int i = 0; i < made; ++i) {
    snprintf(key, sizeof key, kKey, i);
    core_->Set(key, nullptr, 0, CFGT_ANSI, kGroup | CFGF_DELETED);
  }
  core_->SetHoldingWrites(false);
  core_->Set(nullptr, nullptr, 0, 0, 0);
  core_->SetHoldingWrites(true);
  EXPECT_EQ(MemLiveBlocks() - base, 3);
  // The three blocks hold 114 + 228 + 456 entries, the freed ones among them.
  const int kRoom = 114 + 228 + 456;
  for (int i = 0; i < kRoom; ++i) {
    snprintf(key, sizeof key, "n%d-a key too long to be kept in its node", i);
    core_->Set(key, nullptr, 0, CFGT_ANSI, kGroup);
  }
  EXPECT_EQ(MemLiveBlocks() - base, kRoom + 3) << "freed entries are taken before new pool blocks";
}

// A key that fits its node, with its terminator, is kept there and costs no block; a longer one
// is a block of its own. Both read, list, leave at a commit and come back in a reused node (whose
// bytes held a longer key) the same way.
TEST_F(CfgCoreTest, KeysOfEveryLengthAroundTheNodesRoomBehaveAlike) {
  ASSERT_TRUE(core_->SetHoldingWrites(true));
  const uint32_t room = sizeof(CACfgEntry().shortKey);
  for (uint32_t length = 1; length <= room + 2; ++length) {
    SCOPED_TRACE(length);
    const std::string key(length, static_cast<char>('a' + length % 26));
    const int32_t before = MemLiveBlocks();
    ASSERT_TRUE(core_->Set(key.c_str(), "v", 1, CFGT_ANSI, kGroup));
    const int32_t blocks = MemLiveBlocks() - before;
    // The key's copy when it does not fit, and the first pool block (the value fits its node).
    EXPECT_EQ(blocks - (length == 1 ? 1 : 0), length < room ? 0 : 1);
    EXPECT_EQ(GetBytes(key.c_str(), CFGT_ANSI, kGroup), "v");
    const CACfgEntry* entry = Entry(key.c_str());
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->key[length], 0);
    EXPECT_EQ(ListAll().back().key, key);
    // Gone at the commit, then a shorter key in the node it leaves, with a terminator of its own.
    core_->Set(key.c_str(), nullptr, 0, CFGT_ANSI, kGroup | CFGF_DELETED);
    core_->SetHoldingWrites(false);
    core_->Set(nullptr, nullptr, 0, 0, 0);
    core_->SetHoldingWrites(true);
    EXPECT_EQ(GetBytes(key.c_str(), CFGT_ANSI, kGroup), "<null>");
    EXPECT_EQ(MemLiveBlocks() - before, length == 1 ? 1 : 0) << "the key's and the value's blocks are freed";
    ASSERT_TRUE(core_->Set("x", "w", 1, CFGT_ANSI, kGroup));
    const CACfgEntry* reused = Entry("x");
    ASSERT_NE(reused, nullptr);
    EXPECT_EQ(reused->key[1], 0);
    EXPECT_EQ(GetBytes("x", CFGT_ANSI, kGroup), "w");
    core_->Set("x", nullptr, 0, CFGT_ANSI, kGroup | CFGF_DELETED);
    core_->SetHoldingWrites(false);
    core_->Set(nullptr, nullptr, 0, 0, 0);
    core_->SetHoldingWrites(true);
  }
  // Left in the store for its destructor to free: one of each kind.
  ASSERT_TRUE(core_->Set(std::string(room - 1, 's').c_str(), "1", 1, CFGT_ANSI, kGroup));
  ASSERT_TRUE(core_->Set(std::string(room, 'l').c_str(), "2", 1, CFGT_ANSI, kGroup));
}

// Keys and values are terminated in their blocks, also in reused blocks that held other bytes.
TEST_F(CfgCoreTest, KeysAndValuesAreStoredWithTerminators) {
  ASSERT_TRUE(core_->SetHoldingWrites(true));
  // Free blocks of the size that the copies take, filled with 0xFF, kept apart by blocks in use so
  // that the heap cannot merge them. 36 is not a multiple of 8, so the copies' last bytes are not
  // where the heap keeps its own link in the last word of a free block.
  const uint32_t kSize = 36, kRounds = 4;
  std::vector<void*> junk, spacers;
  for (uint32_t i = 0; i < 2 * kRounds; ++i) {
    junk.push_back(MemAlloc(kSize));
    spacers.push_back(MemAlloc(kSize));
    ASSERT_TRUE(junk.back() && spacers.back());
    memset(junk.back(), 0xFF, kSize);
  }
  for (void* block : junk) MemFree(block);
  for (uint32_t round = 0; round < kRounds; ++round) {
    SCOPED_TRACE(round);
    std::string key(kSize - 1, static_cast<char>('a' + round));  // key copy: kSize bytes
    std::string value(kSize - 2, 'v');                           // value copy: kSize bytes
    core_->Set(key.c_str(), value.data(), kSize - 2, CFGT_ANSI, kGroup);
    const CACfgEntry* entry = Entry(key.c_str());
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->key[kSize - 1], 0);
    EXPECT_EQ(entry->current.data[kSize - 2], 0);
    EXPECT_EQ(entry->current.data[kSize - 1], 0) << "a second zero byte ends a UTF-16 reading";
  }
  for (void* block : spacers) MemFree(block);
}

TEST_F(CfgCoreTest, ConversionUnderHeapFailureKeepsTheValue) {
  ASSERT_TRUE(core_->SetHoldingWrites(true));
  CACfgKey text = {"text", 4}, wide = {"wide", 4};
  std::string units = U16Bytes(u"12");
  const std::string number("\x2A\0\0\0", 4), wideNumber("\x0C\0\0\0", 4);
  ForEachHeapFault([&](HeapFault& fault) {
    ASSERT_TRUE(core_->SetEntry(&text, "42", 2, CFGT_ANSI, kGroup));
    ASSERT_TRUE(core_->SetEntry(&wide, units.data(), 4, CFGT_UTF16, kGroup));
    fault.Arm();
    uint32_t length = 0;
    const uint8_t* a = core_->Get("text", &length, CFGT_UINT, kGroup);
    const std::string gotText = Bytes(a, length);
    const uint8_t* w = core_->Get("wide", &length, CFGT_INT, kGroup);
    const std::string gotWide = Bytes(w, length);
    if (fault.Disarm()) {
      EXPECT_TRUE(gotText == "42" || gotText == number) << gotText;
      EXPECT_TRUE(gotWide == units || gotWide == wideNumber) << gotWide.size();
    } else {
      EXPECT_EQ(gotText, number);
      EXPECT_EQ(gotWide, wideNumber);
    }
    for (CACfgKey* key : {&text, &wide}) core_->SetEntry(key, nullptr, 0, 0, CFGF_DELETED);
    core_->SetHoldingWrites(false);
    core_->Set(nullptr, nullptr, 0, 0, 0);
    core_->SetHoldingWrites(true);
  });
}

TEST_F(CfgCoreTest, ListUnderHeapFailureFailsRatherThanShortens) {
  ASSERT_TRUE(core_->SetHoldingWrites(true));
  std::string big(5000, 'k');
  core_->Set("small", "1", 1, CFGT_ANSI, kGroup);
  core_->Set(big.c_str(), "2", 1, CFGT_ANSI, kGroup);
  CADynArray<uint8_t> full;
  ASSERT_EQ(core_->List(&full, 0), &full);
  const std::string whole(reinterpret_cast<const char*>(full.data), full.count);
  ForEachHeapFault(
      [&](HeapFault& fault) {
        CADynArray<uint8_t> out;
        ASSERT_TRUE(out.AppendCopy(reinterpret_cast<const uint8_t*>("junk"), 4));
        fault.Arm();
        CADynArray<uint8_t>* result = core_->List(&out, 0);
        fault.Disarm();
        if (result) {
          EXPECT_EQ(result, &out);
          EXPECT_EQ(std::string(reinterpret_cast<const char*>(out.data), out.count), whole);
        } else {
          EXPECT_EQ(out.count, 0u) << "a failed listing left records behind";
        }
        // The store loses nothing to a failed listing.
        CADynArray<uint8_t> again;
        ASSERT_EQ(core_->List(&again, 0), &again);
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(again.data), again.count), whole);
      },
      16);
}

TEST(CfgCreate, CreateCfgFailsCleanlyWithoutMemory) {
  int32_t live = MemLiveBlocks();
  ForEachHeapFault([&](HeapFault& fault) {
    fault.Arm();
    CACfg* cfg = CreateCfg();
    if (fault.Disarm()) {
      EXPECT_EQ(cfg, nullptr);
    } else {
      EXPECT_NE(cfg, nullptr);
    }
    delete cfg;
    EXPECT_EQ(MemLiveBlocks(), live);
  });
  // A plain new takes its block from the library's heap too, and gives null when it is refused.
  MemFaultAfter(1);
  CACfgCore* refused = new CACfgCore(CfgDefaultStorageFactories());
  MemFaultAfter(0);
  EXPECT_EQ(refused, nullptr);
  CACfgCore* plain = new CACfgCore(CfgDefaultStorageFactories());
  ASSERT_NE(plain, nullptr);
  EXPECT_EQ(MemLiveBlocks() - live, 2) << "the object and its bucket array";
  delete plain;

  CACfg* cfg = CreateCfg();
  ASSERT_NE(cfg, nullptr);
  EXPECT_FALSE(cfg->AddStorage(kGroup, nullptr)) << "no storage kind";
  // Under Windows the registry back-end attaches (a storage without root for want of a path); the
  // host build links no back-end.
  EXPECT_EQ(cfg->AddStorage(CFGF_REGISTRY | kGroup, nullptr), CfgDefaultStorageFactories().registry != nullptr);
  delete cfg;
  EXPECT_EQ(MemLiveBlocks(), live);
}

}  // namespace
