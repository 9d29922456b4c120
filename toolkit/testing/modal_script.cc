#include "toolkit/testing/modal_script.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <exception>

#include "toolkit/testing/user.h"

namespace {

const int kPollMs = 20;
const int kPatienceMs = 10000;

// Thrown by ModalScript::GiveUp, caught where the step's action is run.
struct StepGaveUp {
  std::string why;
};

}  // namespace

const char* KindName(TModal::Kind kind) {
  switch (kind) {
    case TModal::kFileDialog: return "file dialog";
    case TModal::kMessageBox: return "message box";
    default: return "modal window";
  }
}

const char* ButtonName(TModal::Button button) {
  switch (button) {
    case TModal::kOk: return "OK";
    case TModal::kYes: return "Yes";
    case TModal::kNo: return "No";
    case TModal::kAccept: return "Open or Save";
    case TModal::kCancel: return "Cancel";
  }
  return "(other)";
}

ModalScript::ModalScript() : timer_(Every(kPollMs, [this] { Poll(); })) {}

ModalScript::~ModalScript() {
  *alive_ = false;
  timer_.reset();
}

std::string ModalScript::Failure() const {
  if (!failure_.empty()) return failure_ + "; answered: " + trace_;
  if (!steps_.empty()) return std::string("no ") + KindName(steps_.front().kind) + " appeared";
  return "";
}

void ModalScript::Finish() {
  HandleEventsUntil([this] { return steps_.empty() || !failure_.empty(); },
                    kPatienceMs + 5000);
}

void ModalScript::Settle(int ms) { HandleEventsFor(ms); }

void ModalScript::GiveUp(const std::string& why) { throw StepGaveUp{why}; }

void ModalScript::Fail(const std::string& why) {
  if (failure_.empty()) {
    failure_ = why;
    // The test fails now, even one that never asks for Failure(), and says
    // why; later failures follow from this one and are not repeated.
    ADD_FAILURE() << "dialog script: " << why << "; answered: " << trace_;
  }
  steps_.clear();
  CloseAllModal();
}

void ModalScript::Act(const Step& step, TModal& dialog) {
  try {
    step.act(dialog);
  } catch (const StepGaveUp& gave_up) {
    Fail(gave_up.why);
  } catch (const std::exception& error) {
    Fail("the step on the " + dialog.Name() + " threw: " + error.what());
  } catch (...) {
    Fail("the step on the " + dialog.Name() + " threw");
  }
}

void ModalScript::Poll() {
  std::shared_ptr<TModal> modal = ActiveModal();
  auto same = [&](const std::shared_ptr<TModal>& w) { return modal && w->Is(*modal); };
  bool seen = std::any_of(handled_.begin(), handled_.end(), same);
  if (steps_.empty()) {
    // A dialog the script does not expect fails it and is closed.
    if (modal && !seen) Fail("unexpected " + modal->Name());
    return;
  }
  bool last = !handled_.empty() && same(handled_.back());
  if (modal && (!seen || (steps_.front().again && !last))) {
    Step step = steps_.front();
    steps_.pop_front();
    handled_.push_back(modal);
    trace_ += (trace_.empty() ? "" : ", ") + modal->Name();
    waited_ms_ = 0;
    if (modal->GetKind() != step.kind) {
      Fail(std::string("expected a ") + KindName(step.kind) + ", found the " + modal->Name());
      return;
    }
    // The action may open a further modal window and wait inside it, so it
    // runs on its own: the poll must stay free to answer that one.
    std::string named = modal->Name();
    Later([this, alive = alive_, step, modal, named] {
      if (!*alive) return;
      if (!modal->IsOpen()) {
        Fail("the " + named + " was gone before its step could act");
        return;
      }
      Act(step, *modal);
    });
    return;
  }
  waited_ms_ += kPollMs;
  if (waited_ms_ > kPatienceMs) {
    Fail(std::string("no ") + KindName(steps_.front().kind) + " appeared (modal: " +
         (modal ? modal->Name() : "none") + (modal && seen ? ", handled before" : "") + ")");
  }
}

ModalScript::Action ModalScript::TypeName(const std::string& name) {
  return [name](TModal& dialog) { dialog.TypeName(name); };
}

ModalScript::Action ModalScript::Cancel() {
  return [](TModal& dialog) { dialog.Press(TModal::kCancel); };
}

ModalScript::Action ModalScript::Press(TModal::Button button) {
  return [this, button](TModal& box) {
    messages_.push_back(box.Text());
    box.Press(button);
  };
}
