// Message boxes: every box is logged and recorded with its answer; scripted
// runs answer from the harness queue, others ask the platform's backend.
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <mutex>

#include "kit/KitCore.h"
#include "kit/KitHarness.h"
#include "kit/core/CoreInternal.h"
#include "kit/internal/Subsystems.h"

namespace {

constexpr size_t kMaxRecords = 1000;

struct ScriptedAnswer {
  int answer;
  int holdMs;  // how long the box stays open before it is answered
};

struct Boxes {
  std::mutex mutex;
  std::deque<ScriptedAnswer> answers;
  std::deque<KitMessageBoxRecord> records;
  int scripted = -1;  // -1: not decided yet (LUMAVALE_HEADLESS decides)
  std::atomic<kit::core::MessageBoxBackend> backend{nullptr};
  std::atomic<KitMessageBoxHook> hook{nullptr};
  std::atomic<void*> hookUser{nullptr};
};

Boxes& B() {
  static Boxes* b = new Boxes();  // fatal boxes come late in the exit path
  return *b;
}

bool EnvHeadless() {
  static const bool on = [] {
    const char* v = std::getenv("LUMAVALE_HEADLESS");
    return v && std::strcmp(v, "1") == 0;
  }();
  return on;
}

// The answer of a box nobody presses: the first button.
int DefaultAnswer(unsigned style) {
  switch (style & 0x0F) {
    case 2: return 3;            // abort / retry / ignore: abort
    case 3: return KIT_IDYES;    // yes / no / cancel
    case KIT_MB_YESNO: return KIT_IDYES;
    case 5: return 4;            // retry / cancel: retry
    default: return KIT_IDOK;    // OK, OK / cancel
  }
}

const char* AnswerName(int answer) {
  switch (answer) {
    case KIT_IDOK: return "OK";
    case KIT_IDCANCEL: return "Cancel";
    case KIT_IDYES: return "Yes";
    case KIT_IDNO: return "No";
    default: return "?";
  }
}

// The box text on one log line.
std::string OneLine(const char* text) {
  std::string out;
  for (const char* p = text; *p; ++p) {
    if (*p == '\n') out += "\\n";
    else if (*p != '\r') out.push_back(*p);
  }
  return out;
}

}  // namespace

namespace kit::core {

bool ScriptedRun() {
  Boxes& b = B();
  std::lock_guard<std::mutex> lock(b.mutex);
  if (b.scripted < 0) b.scripted = EnvHeadless() ? 1 : 0;
  return b.scripted == 1;
}

int ScriptedMessageBoxAnswer(unsigned style) {
  if (!ScriptedRun()) return 0;
  Boxes& b = B();
  ScriptedAnswer next{DefaultAnswer(style), 0};
  {
    std::lock_guard<std::mutex> lock(b.mutex);
    if (!b.answers.empty()) {
      next = b.answers.front();
      b.answers.pop_front();
    }
  }
  // The player takes a while to answer (on the virtual clock the time moves on).
  if (next.holdMs > 0) KitWait(next.holdMs);
  return next.answer;
}

void SetMessageBoxBackend(MessageBoxBackend backend) { B().backend = backend; }

void ResetHarness() {
  {
    Boxes& b = B();
    std::lock_guard<std::mutex> lock(b.mutex);
    b.answers.clear();
    b.records.clear();
    b.scripted = -1;
  }
  ForgetShellOpens();
}

}  // namespace kit::core

void KitSetMessageBoxHook(KitMessageBoxHook hook, void* user) {
  Boxes& b = B();
  b.hook = nullptr;
  b.hookUser = user;
  b.hook = hook;
}

int KitMessageBox(void* owner, const char* text, const char* caption, unsigned style) {
  if (!text) text = "";
  if (!caption) caption = "";
  Boxes& b = B();
  const KitMessageBoxHook hook = b.hook.load();
  void* const hookUser = b.hookUser.load();
  if (hook) hook(1, hookUser);
  int answer = kit::core::ScriptedMessageBoxAnswer(style);
  if (answer == 0) {
    std::string utf8Text = KitCp932ToUtf8(text);
    std::string utf8Caption = KitCp932ToUtf8(caption);
    if (auto backend = b.backend.load()) {
      answer = backend(owner, utf8Text.c_str(), utf8Caption.c_str(), style);
    } else {
      std::fprintf(stderr, "[%s] %s\n", utf8Caption.c_str(), utf8Text.c_str());
    }
    if (answer <= 0) answer = DefaultAnswer(style);
  }
  {
    std::lock_guard<std::mutex> lock(b.mutex);
    b.records.push_back(KitMessageBoxRecord{text, caption, style, answer});
    if (b.records.size() > kMaxRecords) b.records.pop_front();
  }
  KitLogAddFormat("MessageBox [%s] (0x%02X) %s -> %s", caption, style, OneLine(text).c_str(),
                  AnswerName(answer));
  if (hook) hook(0, hookUser);
  return answer;
}

void KitHarnessQueueMessageBoxAnswer(int answer, int holdMs) {
  Boxes& b = B();
  std::lock_guard<std::mutex> lock(b.mutex);
  b.answers.push_back(ScriptedAnswer{answer, holdMs});
}

std::vector<KitMessageBoxRecord> KitHarnessMessageBoxes() {
  Boxes& b = B();
  std::lock_guard<std::mutex> lock(b.mutex);
  return {b.records.begin(), b.records.end()};
}

void KitHarnessClearMessageBoxes() {
  Boxes& b = B();
  std::lock_guard<std::mutex> lock(b.mutex);
  b.records.clear();
}

void KitHarnessSetScriptedMessageBoxes(bool on) {
  Boxes& b = B();
  std::lock_guard<std::mutex> lock(b.mutex);
  b.scripted = on ? 1 : 0;
}
