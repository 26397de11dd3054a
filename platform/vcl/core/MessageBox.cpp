/*
 * Sends message boxes to a backend that can be swapped at run time and is held in an atomic
 * pointer. With no backend installed, every box returns idOK and nothing is shown. Each caption
 * gets the shared subject appended, read under its own mutex. MessageBoxResponder installs itself
 * as the backend for its lifetime and puts the previous one back when destroyed. It records every
 * box and answers from a queue of preset answers, after optionally pumping events for a think
 * time. PumpEvents runs the installed pump, or sleeps when there is none.
 */
#include "platform/vcl/core/MessageBox.h"

#include <atomic>

#include "platform/clock/Clock.h"
#include "platform/vcl/core/MessageSubject.h"

namespace vcl {
namespace {

// Atomic, so any thread can show a box while another thread swaps the backend.
std::atomic<MessageBoxBackend*> backend{nullptr};

std::mutex pumpMutex;
std::function<void(uint32_t)> eventPump;

std::mutex subjectMutex;
std::string subject;

// With caption "Warning" and subject "[x]" the result is "Warning [x]"; with an empty subject the
// caption is returned unchanged.
std::string CaptionWithSubject(const std::string& caption) {
    std::lock_guard lock(subjectMutex);
    return subject.empty() ? caption : caption + " " + subject;
}

int Show(BoxKind kind, const std::string& text, const std::string& caption, MsgButtons buttons) {
    // The pointer is loaded once, so the null check and the call both use the same backend even if
    // another thread swaps it in between.
    MessageBoxBackend* current = backend.load();
    if (current == nullptr) {
        return idOK;
    }
    return current->Show(MessageRecord{kind, text, CaptionWithSubject(caption), buttons});
}

}  // namespace

void SetMessageBoxSubject(std::string text) {
    std::lock_guard lock(subjectMutex);
    subject = std::move(text);
}

std::string MessageBoxSubject() {
    std::lock_guard lock(subjectMutex);
    return subject;
}

// Returns the backend it replaced so the caller can restore it, as the responder's destructor
// does.
MessageBoxBackend* SetMessageBoxBackend(MessageBoxBackend* next) {
    return backend.exchange(next);
}

int MessageBox(const std::string& text, const std::string& caption, MsgButtons buttons) {
    return Show(BoxKind::Plain, text, caption, buttons);
}

int ApplicationMessageBox(const std::string& text, const std::string& caption, MsgButtons buttons) {
    return Show(BoxKind::Application, text, caption, buttons);
}

void SetEventPump(std::function<void(uint32_t)> pump) {
    std::lock_guard lock(pumpMutex);
    eventPump = std::move(pump);
}

void PumpEvents(uint32_t clockMs) {
    std::function<void(uint32_t)> pump;
    {
        std::lock_guard lock(pumpMutex);
        // The pump is copied under the lock and called outside it, so a long-running pump, or one
        // that calls SetEventPump, does not hold pumpMutex.
        pump = eventPump;
    }
    if (pump) {
        pump(clockMs);
    } else {
        plat::Sleep(clockMs);
    }
}

// Responders nest: each one restores the backend it replaced, so destroying them in reverse order
// brings back the original.
MessageBoxResponder::MessageBoxResponder() : previous_(SetMessageBoxBackend(this)) {}

MessageBoxResponder::~MessageBoxResponder() {
    SetMessageBoxBackend(previous_);
}

int MessageBoxResponder::Show(const MessageRecord& box) {
    uint32_t think = 0;
    {
        std::lock_guard lock(mutex_);
        boxes_.push_back(box);
        think = thinkMs_;
    }
    // The mutex is released while events are pumped, so an answer queued by Answer during the
    // think time is the one returned below.
    if (think > 0) {
        PumpEvents(think);
    }
    std::lock_guard lock(mutex_);
    if (answers_.empty()) {
        return idOK;
    }
    const int answer = answers_.front();
    answers_.pop_front();
    return answer;
}

void MessageBoxResponder::Answer(int result) {
    std::lock_guard lock(mutex_);
    answers_.push_back(result);
}

void MessageBoxResponder::SetThinkTimeMs(uint32_t clockMs) {
    std::lock_guard lock(mutex_);
    thinkMs_ = clockMs;
}

std::vector<MessageRecord> MessageBoxResponder::Boxes() const {
    std::lock_guard lock(mutex_);
    return boxes_;
}

std::vector<std::string> MessageBoxResponder::Texts() const {
    std::lock_guard lock(mutex_);
    std::vector<std::string> texts;
    for (const auto& box : boxes_) {
        texts.push_back(box.text);
    }
    return texts;
}

// Both the recorded boxes and any unused answers are dropped; the think time is kept.
void MessageBoxResponder::Clear() {
    std::lock_guard lock(mutex_);
    boxes_.clear();
    answers_.clear();
}

}  // namespace vcl
