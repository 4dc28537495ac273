// Two stores on one memory image, as two writers of one settings file: Sets, deletes, holds,
// commits and Gets of either store in any order, checked after every step against a plain model
// of what a save does. A store loads the image before its first save or at its first Get; a load
// never replaces a change the store holds; a save of an image that another store changed since
// this one read or wrote it first takes the other store's values for the keys this store did not
// change and drops the keys the image no longer has; a store without a change of its own reads
// and writes nothing. So no store ever loses what another saved, except a key that both changed,
// where the later save wins.
//
// Input: steps of an opcode byte and its fields.
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>

#include <map>
#include <set>
#include <string>

#include "cfg_image_model.h"

using namespace cfgimage;

namespace {
const uint32_t kFlags = CFGF_MEMORY | CFGF_PLAIN_OK | CFGF_TEXT | 0x100;
const int kMaxSteps = 200;
const char* const kKeys[] = {"a", "b", "Key\\c", "d", "e e"};
const char* const kValues[] = {"0", "1", "two words", "x", "", "0"};

typedef std::map<std::string, std::string> Image;

// One store as the model sees it: what it holds (its own changes included) and what it changed
// since its last commit.
struct ModelStore {
  bool loaded = false;
  bool holding = false;
  Image view;
  std::set<std::string> changed;
  std::set<std::string> deleted;
  Image seen;  // the image as this store last read or wrote it
};

class Run {
 public:
  Run() {
    for (int i = 0; i < 2; ++i) {
      cores_[i] = CreateCfgWith(kFactories);
      Check(cores_[i] != nullptr, "store");
      CACfgStorageParams params;
      params.imageBuffer = &buffer_;
      Check(cores_[i]->AddStorage(kFlags, &params), "AddStorage");
    }
  }
  ~Run() {
    for (CACfgCore* core : cores_) {
      core->SetHoldingWrites(true);  // the last state was checked: destruction writes nothing more
      delete core;
    }
  }

  void Step(Input& in) {
    uint8_t op = in.Byte();
    int s = op & 1;
    const std::string key = kKeys[in.Byte() % 5];
    if (getenv("CFG_FUZZ_TRACE")) fprintf(stderr, "store %d op %d key %s\n", s, (op >> 1) % 7, key.c_str());
    const std::string before = Bytes(buffer_);
    savedKeys_.clear();
    saved_ = false;
    switch ((op >> 1) % 7) {
      case 0:
      case 1: {
        std::string value = kValues[in.Byte() % 6];
        if (value.empty()) value = "v" + std::to_string(in.Byte());
        bool set = cores_[s]->Set(key.c_str(), value.data(), static_cast<uint32_t>(value.size()), CFGT_ANSI, kFlags);
        ModelSet(s, key, value);
        Check(set, "a Set reports failure");
        break;
      }
      case 2:
        Check(cores_[s]->Set(key.c_str(), nullptr, 0, CFGT_ANSI, kFlags | CFGF_DELETED), "a delete reports failure");
        ModelDelete(s, key);
        break;
      case 3: {
        bool hold = (in.Byte() & 1) != 0;
        cores_[s]->SetHoldingWrites(hold);
        model_[s].holding = hold;
        break;
      }
      case 4:
        // A plain commit: nothing while the store holds its writes.
        Check(cores_[s]->Set(nullptr, nullptr, 0, CFGT_RAW, 0), "a commit reports failure");
        if (!model_[s].holding) ModelSave(s);
        break;
      case 5:
        CheckGet(s, key);
        break;
      case 6: {
        // A hand edit by a third party: a line the reader skips, which no save may lose.
        static const char* const kHandLines[] = {"# a comment\n", "[Section]\n", "\n", "; note = kept\n"};
        std::string line = kHandLines[in.Byte() % 4];
        Check(buffer_.AppendCopy(reinterpret_cast<const uint8_t*>(line.data()), static_cast<uint32_t>(line.size())),
              "hand edit");
        break;
      }
    }
    CheckImage();
    if (saved_) CheckLinesKept(before);
  }

  void CheckEverything() {
    for (int s = 0; s < 2; ++s)
      for (const char* key : kKeys) CheckGet(s, key);
    CheckImage();
  }

 private:
  void Load(ModelStore& m) {
    for (auto& item : image_)
      if (!m.changed.count(item.first)) m.view[item.first] = item.second;
    m.loaded = true;
    m.seen = image_;
  }
  void ModelSave(int s) {
    ModelStore& m = model_[s];
    // A store without a change of its own neither reads nor writes the image.
    if (m.changed.empty() && m.deleted.empty()) return;
    if (!m.loaded) {
      Load(m);
    } else if (m.seen != image_) {
      for (auto it = m.view.begin(); it != m.view.end();) {
        if (!m.changed.count(it->first) && !image_.count(it->first))
          it = m.view.erase(it);
        else
          ++it;
      }
      for (auto& item : image_)
        if (!m.changed.count(item.first)) m.view[item.first] = item.second;
    }
    for (const std::string& key : m.deleted) m.view.erase(key);
    saved_ = true;
    savedKeys_ = m.changed;
    m.deleted.clear();
    m.changed.clear();
    image_ = m.view;
    m.seen = image_;
  }
  void ModelSet(int s, const std::string& key, const std::string& value) {
    ModelStore& m = model_[s];
    auto found = m.view.find(key);
    // The same value again changes nothing, not even the mark of a change.
    bool same = found != m.view.end() && found->second == value && !m.deleted.count(key);
    if (!same) {
      m.view[key] = value;
      m.changed.insert(key);
      m.deleted.erase(key);
    }
    if (!m.holding) ModelSave(s);
  }
  void ModelDelete(int s, const std::string& key) {
    ModelStore& m = model_[s];
    m.deleted.insert(key);
    m.changed.insert(key);
    if (!m.holding) ModelSave(s);
  }

  void CheckGet(int s, const std::string& key) {
    ModelStore& m = model_[s];
    // Get asks the storage only for a key the store has no value of (and never for a deleted one).
    if (!m.loaded && !m.deleted.count(key) && !m.view.count(key)) Load(m);
    uint32_t length = 0;
    const uint8_t* value = cores_[s]->Get(key.c_str(), &length, CFGT_ANSI, kFlags);
    std::string got = value ? std::string(reinterpret_cast<const char*>(value), length) : "<none>";
    auto found = m.view.find(key);
    std::string expected = m.deleted.count(key) || found == m.view.end() ? "<none>" : found->second;
    Check(got == expected, "a store reads another value than the model", key);
  }

  void CheckImage() {
    Entries read = ModelReadText(Bytes(buffer_), kDefaultChars);
    if (getenv("CFG_FUZZ_TRACE")) {
      fprintf(stderr, "  image:");
      for (auto& item : read) fprintf(stderr, " [%s=%s]", item.first.c_str(), item.second.c_str());
      fprintf(stderr, "\n  model:");
      for (auto& item : image_) fprintf(stderr, " [%s=%s]", item.first.c_str(), item.second.c_str());
      fprintf(stderr, "\n");
    }
    Check(read == image_, "the image holds other settings than the model");
  }

  // Every line of the image before a save stays, in its order, unless it holds a key the save
  // changed.
  void CheckLinesKept(const std::string& before) {
    const std::string after = Bytes(buffer_);
    size_t at = 0;
    for (size_t start = 0; start < before.size();) {
      size_t end = before.find('\n', start);
      end = end == std::string::npos ? before.size() : end + 1;
      const std::string line = before.substr(start, end - start);
      start = end;
      Entries read = ModelReadText(line, kDefaultChars);
      if (!read.empty() && savedKeys_.count(read.begin()->first)) continue;
      size_t found = after.find(line, at);
      Check(found != std::string::npos, "a save lost a line it did not change", line);
      at = found + line.size();
    }
  }

  CADynArray<uint8_t> buffer_;
  bool saved_ = false;
  std::set<std::string> savedKeys_;
  CACfgCore* cores_[2];
  ModelStore model_[2];
  Image image_;
};
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Input in(data, size);
  MemFaultAfter(0);
  const int32_t live = MemLiveBlocks();
  {
    Run run;
    for (int steps = 0; steps < kMaxSteps && !in.Done(); ++steps) run.Step(in);
    run.CheckEverything();
  }
  Check(MemLiveBlocks() == live, "heap blocks leaked");
  return 0;
}
