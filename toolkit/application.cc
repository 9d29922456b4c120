/*
 * Runs the main form's event loop, ends it when that form closes or is destroyed, and shows
 * exceptions as messages.
 */
#include "toolkit/forms.h"

#include "toolkit/backend.h"
#include "toolkit/events.h"

TApplication* Application = nullptr;

TApplication::~TApplication() {
  // The forms go while the application object is still whole.
  DestroyComponents();
}

void TApplication::Initialize() {}

void TApplication::Run() {
  if (!main_form_) return;
  main_form_->Show();
  running_ = true;
  RunEventLoop();
  running_ = false;
}

void TApplication::Notification(TComponent* component, TOperation operation) {
  TComponent::Notification(component, operation);
  // The form is already being destroyed here, so only its address is compared.
  if (operation == opRemove && component == main_form_) {
    main_form_ = nullptr;
    if (running_) Terminate();
  }
}

void TApplication::HandleException(TObject*) {
  try {
    // Rethrows the exception being handled to sort it by type, so call this only inside a catch
    // block; elsewhere it ends the program.
    throw;
  } catch (Exception& error) {
    ShowException(&error);
  } catch (const std::exception& error) {
    Exception shown(error.what());
    ShowException(&shown);
  } catch (...) {
    Exception shown("");
    ShowException(&shown);
  }
}

void FormClosed(const TControl* form) {
  // Outside WithApplication, Application is null and a close ends nothing.
  if (Application && Application->GetMainForm() == form) TerminateAfterHandlers();
}

int WithApplication(const std::function<int()>& body) {
  TApplication application(nullptr);
  Application = &application;
  int result = body();
  Application = nullptr;
  return result;
}
