// A fake installer for the stack operations: a stack built the way the installer builds it, a
// variable block, the execution flags and the plug-in callback registration.
#pragma once
#include <gtest/gtest.h>
#include <windows.h>

#include <string>
#include <vector>

#include "heap_faults.h"
#include "plugin/operation.h"
#include "plugin/stack.h"

namespace plugin_test {

template <typename Char>
class FakeStackInstaller {
 public:
  typedef std::basic_string<Char> Text;

  explicit FakeStackInstaller(int32_t stringSize = 1024) : stringSize_(stringSize) {
    variables_.assign(25 * static_cast<size_t>(stringSize), Char('v'));
    flags_ = NsisExecFlags();
    flags_.pluginApiVersion = kNsisPluginApiVersion1;
    extra_.execFlags = &flags_;
    extra_.executeCodeSegment = nullptr;
    extra_.validateFilename = nullptr;
    extra_.registerPluginCallback = &Register;
    registered() = nullptr;
    registrations() = 0;
  }
  ~FakeStackInstaller() {
    while (top_) {
      NsisStackEntry* next = top_->next;
      GlobalFree(top_);
      top_ = next;
    }
  }
  FakeStackInstaller(const FakeStackInstaller&) = delete;
  FakeStackInstaller& operator=(const FakeStackInstaller&) = delete;

  // Pushes as the installer does: an entry of the string size, zero-filled.
  void Push(const Text& text) {
    size_t bytes = sizeof(NsisStackEntry) + (static_cast<size_t>(stringSize_) + 1) * sizeof(Char);
    NsisStackEntry* entry = static_cast<NsisStackEntry*>(GlobalAlloc(GPTR, bytes));
    Char* slot = reinterpret_cast<Char*>(entry + 1);
    size_t length = text.size() < static_cast<size_t>(stringSize_) ? text.size() : stringSize_ - 1;
    for (size_t i = 0; i < length; ++i) slot[i] = text[i];
    entry->next = top_;
    top_ = entry;
  }
  // The stack's texts from the top down.
  std::vector<Text> Entries() const {
    std::vector<Text> texts;
    for (NsisStackEntry* entry = top_; entry; entry = entry->next) texts.push_back(reinterpret_cast<Char*>(entry + 1));
    return texts;
  }
  // Runs an operation through the plug-in's call path, as its export does, on the sources given.
  void Run(bool (*operation)(CAOperationCall&), const CWPluginSources& sources = RunningSystemSources()) {
    RunOperation<Char>(operation, nullptr, stringSize_, variables_.data(), &top_, &extra_, sources);
  }
  void RunWithoutExtra(bool (*operation)(CAOperationCall&), const CWPluginSources& sources = RunningSystemSources()) {
    RunOperation<Char>(operation, nullptr, stringSize_, variables_.data(), &top_, nullptr, sources);
  }
  // Makes the frame's globals point at this installer without an operation.
  void Enter() {
    CTPluginFrame<Char>::Prologue(nullptr, stringSize_, variables_.data(), &top_);
    g_extra = &extra_;
  }
  // Enter, and a call of this installer's width on the running system's sources, for the helpers
  // of the operations.
  CAOperationCall EnterCall() {
    Enter();
    return CAOperationCall{RunningSystemSources(), StackWidthOf<Char>(), stringSize_};
  }

  bool error() const { return flags_.execError != 0; }
  void ClearError() { flags_.execError = 0; }
  bool VariablesUntouched() const {
    for (Char c : variables_) {
      if (c != Char('v')) return false;
    }
    return true;
  }
  NsisExecFlags& flags() { return flags_; }
  NsisExtraParameters& extra() { return extra_; }
  NsisStackEntry** top() { return &top_; }
  int32_t stringSize() const { return stringSize_; }

  static NsisPluginCallback& registered() {
    static NsisPluginCallback callback;
    return callback;
  }
  static int& registrations() {
    static int count;
    return count;
  }

 private:
  static int __stdcall Register(HMODULE, NsisPluginCallback callback) {
    ++registrations();
    if (registered() == callback) return 1;
    registered() = callback;
    return 0;
  }

  int32_t stringSize_;
  std::vector<Char> variables_;
  NsisStackEntry* top_ = nullptr;
  NsisExecFlags flags_;
  NsisExtraParameters extra_;
};

// The bytes as a text of Char, one unit per byte.
template <typename Char>
std::basic_string<Char> T(const std::string& bytes) {
  std::basic_string<Char> text;
  for (char c : bytes) text += static_cast<Char>(static_cast<unsigned char>(c));
  return text;
}

// The installer's unload: the registered callback runs, freeing what the operations kept.
template <typename Char>
void Unload() {
  if (FakeStackInstaller<Char>::registered()) FakeStackInstaller<Char>::registered()(kNsisPluginUnload);
  ForgetUnloadCallbackForTesting();
}

// One call of a stack operation as a script makes it, on a fresh installer: the arguments (the
// first on top) above a sentinel, the operation run on the sources given, then the installer's
// unload. The stack afterwards, top first, and in *error whether the error flag was set; the
// variables are checked untouched.
template <typename Char>
std::vector<std::basic_string<Char>> RunOnce(bool (*operation)(CAOperationCall&), const CWPluginSources& sources,
                                             const std::vector<std::basic_string<Char>>& arguments, bool* error) {
  FakeStackInstaller<Char> installer;
  installer.Push(T<Char>("sentinel"));
  for (size_t i = arguments.size(); i-- > 0;) installer.Push(arguments[i]);
  installer.Run(operation, sources);
  *error = installer.error();
  EXPECT_TRUE(installer.VariablesUntouched());
  Unload<Char>();
  return installer.Entries();
}

// One installer for a sequence of calls, as a script makes them: a sentinel at the bottom of the
// stack, each call's one result popped and the sentinel checked; at the end the registered
// callback runs as the installer's unload does, freeing the snapshots.
template <typename Char>
struct SnapshotScript {
  FakeStackInstaller<Char> installer;
  CWPluginSources sources = {};  // the operations' sources: the running system's unless a test sets them
  SnapshotScript() { installer.Push(T<Char>("sentinel")); }
  ~SnapshotScript() { Unload<Char>(); }
  // An INDEX FIELD call: the field goes below the index.
  std::basic_string<Char> Item(bool (*operation)(CAOperationCall&), const std::string& index, const std::string& field,
                               bool* error) {
    installer.Push(T<Char>(field));
    installer.Push(T<Char>(index));
    return Result(operation, error);
  }
  std::basic_string<Char> Result(bool (*operation)(CAOperationCall&), bool* error) {
    installer.ClearError();
    installer.Run(operation, sources);
    *error = installer.error();
    auto entries = installer.Entries();
    EXPECT_EQ(entries.size(), 2u) << "one result above the sentinel";
    EXPECT_EQ(entries.back(), T<Char>("sentinel"));
    std::vector<Char> buffer(installer.stringSize());
    installer.Enter();
    CTPluginStack<Char>::Pop(buffer.data(), installer.stringSize());
    return buffer.data();
  }
};

// A field of an operation and the answer it gives.
struct FieldAnswer {
  const char* field;
  const char* value;
};

// The fields asked in turn in one script with one heap block refused at each place in turn, then
// again with the heap working: each armed call answers in full or fails whole (the error flag and
// an empty text), and every call with the heap working answers in full, whatever the failed call
// before it left. The number of runs ForEachHeapFault made.
template <typename Char>
uint32_t AskFieldsUnderHeapFaults(bool (*operation)(CAOperationCall&), const CWPluginSources& sources,
                                  const std::vector<FieldAnswer>& calls) {
  return ForEachHeapFault([&](HeapFault& fault) {
    SnapshotScript<Char> script;
    script.sources = sources;
    for (bool armed : {true, false}) {
      if (armed) fault.Arm();
      for (const FieldAnswer& c : calls) {
        SCOPED_TRACE(std::string(c.field) + (armed ? ", heap armed" : ", heap working"));
        bool error = false;
        script.installer.Push(T<Char>(c.field));
        const std::basic_string<Char> answer = script.Result(operation, &error);
        if (armed && error) {
          EXPECT_EQ(answer, std::basic_string<Char>());
        } else {
          EXPECT_FALSE(error);
          EXPECT_EQ(answer, T<Char>(c.value));
        }
      }
      if (armed) fault.Disarm();
    }
  });
}

}  // namespace plugin_test
