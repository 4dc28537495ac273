// The plug-ins as built, loaded and called the way an installer does: every operation asks to stay
// loaded on its first call, the teardown runs from the unload callback, and nothing that frees a
// library or ends COM runs when the DLL is detached.
#include <gtest/gtest.h>
#include <objbase.h>
#include <windows.h>

#include <string>
#include <thread>
#include <vector>

#include "os/win_version.h"
#include "plugin/stack.h"

namespace {
typedef void(__cdecl* OperationFn)(HWND, int32_t, void*, NsisStackEntry**, NsisExtraParameters*);
const int32_t kSlotSize = 1024;

// One plug-in load with an installer's frame around it: a variable block ($3 and $4 hold texts),
// a stack, the execution flags and the callback registration, recorded per module.
class PluginLoad {
 public:
  // olderHost: an installer whose plug-in interface has no unload callback to offer.
  PluginLoad(const char* folder, bool wide, bool olderHost = false) : wide_(wide) {
    path_ = std::string("Z:" SETUPKIT_PLUGIN_DIR "/") + folder + "/setupkit.dll";
    loadedBefore_ = GetModuleHandleA(path_.c_str()) != nullptr;
    module_ = LoadLibraryA(path_.c_str());
    variables_.assign(25 * kSlotSize * 2, 0);
    SetVariable(3, "%USERNAME%");
    SetVariable(4, "Example Co.");
    flags_ = NsisExecFlags();
    flags_.pluginApiVersion = kNsisPluginApiVersion1;
    extra_ = NsisExtraParameters();
    extra_.execFlags = &flags_;
    extra_.registerPluginCallback = Register;
    if (olderHost) {
      flags_.pluginApiVersion = 0;
      extra_.registerPluginCallback = nullptr;
    }
    current() = this;
  }
  ~PluginLoad() {
    Clear();
    if (module_) FreeLibrary(module_);
    current() = nullptr;
  }
  PluginLoad(const PluginLoad&) = delete;
  PluginLoad& operator=(const PluginLoad&) = delete;

  bool Loaded() const { return module_ && !loadedBefore_; }
  const std::string& path() const { return path_; }

  // Calls an export with the texts pushed first (the last one on top).
  bool Call(const char* name, const std::vector<std::string>& arguments = {}) {
    OperationFn operation =
        reinterpret_cast<OperationFn>(reinterpret_cast<void (*)()>(GetProcAddress(module_, name)));
    if (!operation) return false;
    for (const std::string& argument : arguments) Push(argument);
    flags_.execError = 0;
    operation(nullptr, kSlotSize, variables_.data(), &top_, &extra_);
    // What the call left: the text on top (its ASCII part) and the error flag.
    answer.clear();
    const size_t unit = wide_ ? 2 : 1;
    if (top_)
      for (const char* slot = reinterpret_cast<const char*>(top_ + 1); slot[0] || (unit == 2 && slot[1]); slot += unit)
        answer += slot[0];
    failed = flags_.execError != 0;
    Clear();
    return true;
  }
  // Unloads as the installer does at its end: the callback, then the DLL itself.
  void Unload(bool runCallback) {
    if (runCallback && callback_) callback_(kNsisPluginUnload);
    if (module_) FreeLibrary(module_);
    module_ = nullptr;
  }

  int registrations = 0;
  HMODULE registeredModule = nullptr;
  std::string answer;   // the top of the stack after the last call
  bool failed = false;  // its error flag

 private:
  static PluginLoad*& current() {
    static PluginLoad* load;
    return load;
  }
  static int __stdcall Register(HMODULE module, NsisPluginCallback callback) {
    PluginLoad* load = current();
    ++load->registrations;
    load->registeredModule = module;
    bool again = load->callback_ == callback;
    load->callback_ = callback;
    return again ? 1 : 0;
  }
  void SetVariable(int index, const char* text) {
    for (size_t i = 0; text[i]; ++i) {
      if (wide_) {
        variables_[2 * (index * kSlotSize + i)] = text[i];
      } else {
        variables_[index * kSlotSize + i] = text[i];
      }
    }
  }
  void Push(const std::string& text) {
    size_t unit = wide_ ? 2 : 1;
    NsisStackEntry* entry =
        static_cast<NsisStackEntry*>(GlobalAlloc(GPTR, sizeof(NsisStackEntry) + (kSlotSize + 1) * unit));
    char* slot = reinterpret_cast<char*>(entry + 1);
    for (size_t i = 0; i < text.size(); ++i) slot[i * unit] = text[i];
    entry->next = top_;
    top_ = entry;
  }
  void Clear() {
    while (top_) {
      NsisStackEntry* next = top_->next;
      GlobalFree(top_);
      top_ = next;
    }
  }

  bool wide_;
  std::string path_;
  bool loadedBefore_ = false;
  HMODULE module_ = nullptr;
  std::vector<char> variables_;
  NsisStackEntry* top_ = nullptr;
  NsisExecFlags flags_;
  NsisExtraParameters extra_;
  NsisPluginCallback callback_ = nullptr;
};

struct Width {
  const char* folder;
  bool wide;
};
// The plug-ins of this build's width: a 64-bit process loads the amd64-unicode one only.
#ifdef _WIN64
const Width kWidths[] = {{"amd64-unicode", true}};
#else
const Width kWidths[] = {{"x86-ansi", false}, {"x86-unicode", true}};
#endif

TEST(PluginLifetime, EveryOperationAsksToStayLoadedOnItsFirstCall) {
  struct Call {
    const char* name;
    std::vector<std::string> arguments;
  } calls[] = {
      {"REUC", {}},
      {"Windows", {"name"}},
      {"Machine", {"processors"}},
      {"UsbDrives", {}},
      {"UsbDrive", {"name", "0"}},
      {"Volumes", {}},
      {"Volume", {"device_path", "0"}},
      {"VolumeOf", {"C:\\"}},
      {"InfoJson", {}},  // no path: the error flag, and still kept loaded
      {"Version", {}},
  };
  for (const Width& width : kWidths) {
    for (const Call& call : calls) {
      SCOPED_TRACE(std::string(width.folder) + " " + call.name);
      PluginLoad load(width.folder, width.wide);
      ASSERT_TRUE(load.Loaded()) << load.path() << ": error " << GetLastError();
      ASSERT_TRUE(load.Call(call.name, call.arguments)) << "no such export";
      EXPECT_EQ(load.registrations, 1) << "the unload callback was not registered";
      EXPECT_EQ(load.registeredModule, GetModuleHandleA(load.path().c_str()));
      ASSERT_TRUE(load.Call(call.name, call.arguments));
      EXPECT_EQ(load.registrations, 1) << "registered again within one load";
      load.Unload(true);
    }
  }
}

// Each Windows field as the process's whole version record gives it, in the plug-in's text (the
// ASCII part, as PluginLoad reads it).
std::vector<std::pair<std::string, std::string>> WindowsAnswers() {
  const CAWinVersionInfo& info = GetWinVersionInfo();
  auto ascii = [](const char16_t* text) {
    std::string out;
    for (; *text; ++text) out += static_cast<char>(*text);
    return out;
  };
  auto number = [](uint32_t value) { return std::to_string(value); };
  const bool comctl = info.comctlMajor || info.comctlMinor;
  return {{"name", ascii(info.name)},
          {"major", number(info.major)},
          {"minor", number(info.minor)},
          {"build", number(info.build)},
          {"service_pack", info.servicePackText},
          {"service_pack_major", number(info.spMajor)},
          {"kind", number(info.kind)},
          {"nt", number(info.platform.isNT)},
          {"win9x", number(info.is9x)},
          {"server", number(info.isServer)},
          {"wow64", number(info.platform.isWow64)},
          {"os_64bit", number(info.isOs64Bit)},
          {"native_arch", NativeArchName(info.nativeArch)},
          {"uefi", number(info.isUefi)},
          {"winpe", number(info.isWinPE)},
          {"comctl_major", comctl ? number(info.comctlMajor) : ""},
          {"comctl_minor", comctl ? number(info.comctlMinor) : ""}};
}

// Windows FIELD through the plug-ins as built, each field as the whole record gives it: a first
// load in schema order, a second load of the same DLL in the same process in the reverse order
// (with an unknown field among them), then an older installer whose every call ends with the
// teardown, in an order that asks the parts first.
TEST(PluginLifetime, WindowsAnswersEveryFieldInEveryLoadAsTheWholeRecord) {
  const auto expected = WindowsAnswers();
  ASSERT_NE(expected[15].second, "") << "comctl32's version is known";
  std::vector<size_t> schema, reverse, partsFirst = {13, 15, 0, 14, 16, 1};
  for (size_t i = 0; i < expected.size(); ++i) schema.push_back(i), reverse.insert(reverse.begin(), i);
  for (size_t i = 2; i < 13; ++i) partsFirst.push_back(i);
  const struct {
    std::vector<size_t> order;
    bool older;
  } loads[] = {{schema, false}, {reverse, false}, {partsFirst, true}, {schema, false}};
  for (const Width& width : kWidths) {
    std::thread([&] {
      for (size_t l = 0; l < sizeof(loads) / sizeof(loads[0]); ++l) {
        PluginLoad load(width.folder, width.wide, loads[l].older);
        ASSERT_TRUE(load.Loaded()) << load.path();
        for (size_t at = 0; at < loads[l].order.size(); ++at) {
          const auto& field = expected[loads[l].order[at]];
          SCOPED_TRACE(std::string(width.folder) + ", load " + std::to_string(l) + ": " + field.first);
          ASSERT_TRUE(load.Call("Windows", {field.first}));
          EXPECT_EQ(load.answer, field.second);
          EXPECT_FALSE(load.failed);
          if (at == 3) {
            ASSERT_TRUE(load.Call("Windows", {"nosuchfield"}));
            EXPECT_EQ(load.answer, "");
            EXPECT_TRUE(load.failed);
          }
        }
        load.Unload(!loads[l].older);
        EXPECT_EQ(GetModuleHandleA(load.path().c_str()), nullptr) << "the DLL stayed loaded";
      }
    }).join();
  }
}

// COM state of the calling thread, without changing it: CoInitialize answers S_FALSE when COM is
// initialised on the thread already, S_OK when not.
bool ComInitialisedHere() {
  HRESULT hr = CoInitialize(nullptr);
  CoUninitialize();
  return hr == S_FALSE;
}

// The machine's board serial goes through WMI: COM on the calling thread, and the late-bound tables
// of the USB drive scan.
void UseComAndTables(PluginLoad& load) {
  ASSERT_TRUE(load.Call("Machine", {"board_serial"}));
  ASSERT_TRUE(load.Call("UsbDrives"));
}

TEST(PluginLifetime, DetachWithoutTheCallbackEndsNoComAndFreesNoLibrary) {
  for (const Width& width : kWidths) {
    SCOPED_TRACE(width.folder);
    std::thread([&] {
      ASSERT_FALSE(ComInitialisedHere());
      PluginLoad load(width.folder, width.wide);
      ASSERT_TRUE(load.Loaded());
      UseComAndTables(load);
      EXPECT_FALSE(ComInitialisedHere()) << "COM the plug-in started outlived the call";
      // Only the plug-in's table holds cfgmgr32 (the other test sees the callback free it).
      HMODULE cfgmgr = GetModuleHandleA("cfgmgr32.dll");
      ASSERT_NE(cfgmgr, nullptr) << "the USB drive scan did not load cfgmgr32";
      load.Unload(false);
      EXPECT_EQ(GetModuleHandleA("cfgmgr32.dll"), cfgmgr) << "FreeLibrary ran in DLL_PROCESS_DETACH";
    }).join();
  }
}

TEST(PluginLifetime, TheUnloadCallbackEndsComOnItsThreadOnly) {
  for (const Width& width : kWidths) {
    SCOPED_TRACE(width.folder);
    // The installer's own thread: the plug-in starts COM there and the callback ends it there.
    std::thread([&] {
      PluginLoad load(width.folder, width.wide);
      ASSERT_TRUE(load.Loaded());
      UseComAndTables(load);
      EXPECT_FALSE(ComInitialisedHere()) << "COM the plug-in started outlived the call";
      ASSERT_NE(GetModuleHandleA("cfgmgr32.dll"), nullptr) << "the scan's library is kept for the next call";
      load.Unload(true);
      EXPECT_FALSE(ComInitialisedHere());
      EXPECT_EQ(GetModuleHandleA("cfgmgr32.dll"), nullptr) << "the callback did not free the scan's library";
    }).join();

    // First use on a worker thread, the callback on another one that has COM of its own: the
    // callback leaves that thread's COM alone.
    std::thread([&] {
      ASSERT_EQ(CoInitialize(nullptr), S_OK);
      PluginLoad load(width.folder, width.wide);
      ASSERT_TRUE(load.Loaded());
      std::thread([&] { UseComAndTables(load); }).join();
      load.Unload(true);
      EXPECT_TRUE(ComInitialisedHere()) << "CoUninitialize ran on a thread that did not start COM for the plug-in";
      CoUninitialize();
    }).join();
  }
}

// An older installer, which cannot keep the plug-in loaded: each call ends with the teardown the
// callback would have run, so the DLL it unloads after the call leaves nothing behind.
TEST(PluginLifetime, WithoutTheCallbackEachCallEndsWithTheTeardown) {
  for (const Width& width : kWidths) {
    SCOPED_TRACE(width.folder);
    std::thread([&] {
      ASSERT_EQ(GetModuleHandleA("cfgmgr32.dll"), nullptr);
      PluginLoad load(width.folder, width.wide, true);
      ASSERT_TRUE(load.Loaded());
      UseComAndTables(load);
      EXPECT_EQ(load.registrations, 0);
      EXPECT_FALSE(ComInitialisedHere()) << "COM outlived the call";
      EXPECT_EQ(GetModuleHandleA("cfgmgr32.dll"), nullptr) << "the scan's library outlived the call";
      ASSERT_TRUE(load.Call("Volumes"));
      EXPECT_EQ(GetModuleHandleA("cfgmgr32.dll"), nullptr);
      load.Unload(false);
      EXPECT_EQ(GetModuleHandleA(load.path().c_str()), nullptr) << "the DLL stayed loaded";
    }).join();
  }
}

// Several operations in a row answer in an older host as in one with the callback: each call
// stands on its own after the teardown of the one before (the WMI texts loaded again, the lists
// taken again), and nothing is left after any of them.
TEST(PluginLifetime, OperationsInARowAnswerTheSameWithoutTheCallback) {
  struct Step {
    const char* name;
    std::vector<std::string> arguments;
  } steps[] = {
      {"Machine", {"bios_manufacturer"}}, {"Machine", {"processor_count"}}, {"Machine", {"bios_manufacturer"}},
      {"Windows", {"name"}},              {"UsbDrives", {}},                {"Volumes", {}},
      {"VolumeOf", {"C:\\"}},            {"VolumeOf", {"C:\\Windows"}},   {"UsbDrives", {}},
      {"Machine", {"product_uuid"}},
  };
  for (const Width& width : kWidths) {
    SCOPED_TRACE(width.folder);
    std::vector<std::string> answers[2];
    for (int older = 0; older < 2; ++older) {
      std::thread([&] {
        PluginLoad load(width.folder, width.wide, older == 1);
        ASSERT_TRUE(load.Loaded());
        for (const Step& step : steps) {
          ASSERT_TRUE(load.Call(step.name, step.arguments));
          answers[older].push_back(std::string(step.name) + " " + (step.arguments.empty() ? "" : step.arguments[0]) +
                                   ": '" + load.answer + "'" + (load.failed ? " error" : ""));
          if (older) {
            EXPECT_FALSE(ComInitialisedHere()) << step.name << ": COM outlived the call";
            EXPECT_EQ(GetModuleHandleA("cfgmgr32.dll"), nullptr) << step.name << ": the scan's library outlived it";
          }
        }
        load.Unload(older == 0);
      }).join();
    }
    EXPECT_EQ(answers[1], answers[0]);
    for (const std::string& answer : answers[0]) EXPECT_EQ(answer.find(" error"), std::string::npos) << answer;
  }
}
}  // namespace
