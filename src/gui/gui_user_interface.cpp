/*
 * Implements the core's UserInterface with Qt message boxes, dialogs, the tray icon and a desktop
 * notifier. Each method first hands its call to the answerer when one is set, so a test sees every
 * call and no dialog opens. Otherwise a ModalScope reports through OnModal while the dialog runs,
 * and dialogs are parented to the window given to SetParentWindow. The QPointer members read as
 * null once that window or tray is destroyed.
 */
#include "gui/gui_user_interface.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>
#include <QSystemTrayIcon>
#include <QWidget>

#include "app/common/text_utils.h"
#include "gui/desktop_notifier.h"
#include "gui/gui_support.h"
#include "gui/name_dialog.h"
#include "gui/timed_message_box.h"
#include "gui/wildcard_dialogs.h"
#include "platform/ini_file.h"

namespace kzb::gui {

namespace {
// How long the tray shows an alert: long enough to be read by someone who glances up.
constexpr int kAlertMessageMs = 15000;
}  // namespace

namespace {

QMessageBox::Icon BoxIcon(app::MessageKind kind) {
  switch (kind) {
    case app::MessageKind::kWarning:
      return QMessageBox::Warning;
    case app::MessageKind::kError:
      return QMessageBox::Critical;
    case app::MessageKind::kInformation:
      return QMessageBox::Information;
    case app::MessageKind::kConfirm:
      return QMessageBox::Question;
    case app::MessageKind::kCustom:
      break;
  }
  // kCustom, and any value not listed, gets no icon.
  return QMessageBox::NoIcon;
}

QString Shown(const std::string& text) {
  return Q(app::CarriageReturnsToNewlines(text));
}

// Tells the owner while a modal dialog is open.
class ModalScope {
 public:
  // Holds a reference to the owner's OnModal, so whatever function it holds when the scope opens
  // and closes is called; an empty one is skipped. The destructor reports the close on every way
  // out of the caller.
  explicit ModalScope(const std::function<void(bool)>& on_modal) : on_modal_(on_modal) {
    if (on_modal_) on_modal_(true);
  }
  ~ModalScope() {
    if (on_modal_) on_modal_(false);
  }

 private:
  const std::function<void(bool)>& on_modal_;
};

// A folder a chooser can start in: the given one when it exists, else the home folder.
QString StartFolder(const std::string& folder) {
  // An empty or missing folder, after trimming, falls back to the home folder.
  const QString candidate = Q(app::Trim(folder));
  if (!candidate.isEmpty() && QFileInfo(candidate).isDir()) return candidate;
  return QDir::homePath();
}

}  // namespace

GuiUserInterface::GuiUserInterface(std::string project_file) : project_file_(std::move(project_file)) {}

void GuiUserInterface::ShowMessage(const std::string& text, app::MessageKind kind) {
  // The answerer path returns before a ModalScope exists, so OnModal is not called for it.
  if (answerer_ != nullptr) return answerer_->ShowMessage(text, kind);
  ModalScope scope(OnModal);
  QMessageBox box(BoxIcon(kind), TimedMessageBox::TitleOf(kind), Shown(text), QMessageBox::Ok, Parent());
  // Plain text, so a '<' in a message is not read as markup.
  box.setTextFormat(Qt::PlainText);
  box.exec();
}

bool GuiUserInterface::AskYesNo(const std::string& text, app::MessageKind kind) {
  if (answerer_ != nullptr) return answerer_->AskYesNo(text, kind);
  ModalScope scope(OnModal);
  QMessageBox box(BoxIcon(kind), TimedMessageBox::TitleOf(kind), Shown(text), QMessageBox::Yes | QMessageBox::No,
                  Parent());
  box.setTextFormat(Qt::PlainText);
  box.setDefaultButton(QMessageBox::Yes);
  // Any close other than Yes counts as No.
  return box.exec() == QMessageBox::Yes;
}

void GuiUserInterface::ShowTimedMessage(const std::string& text, app::MessageKind kind, int seconds) {
  QWidget* window = Parent();
  // The tray message appears only while the tray is visible and the window hidden, and before the
  // answerer check so tests record it too; seconds of 0 or less still show it for 1000 ms.
  if (tray_ != nullptr && tray_->isVisible() && window != nullptr && !window->isVisible()) {
    last_notification_ = TimedMessageBox::TitleOf(kind) + "\n" + Shown(text);
    const QSystemTrayIcon::MessageIcon icon = kind == app::MessageKind::kError     ? QSystemTrayIcon::Critical
                                              : kind == app::MessageKind::kWarning ? QSystemTrayIcon::Warning
                                                                                   : QSystemTrayIcon::Information;
    tray_->showMessage(TimedMessageBox::TitleOf(kind), Shown(text), icon, std::max(1, seconds) * 1000);
  }
  if (answerer_ != nullptr) return answerer_->ShowTimedMessage(text, kind, seconds);
  ModalScope scope(OnModal);
  // A hidden window is not used as parent, so the box stands on its own.
  TimedMessageBox::Show(Q(text), kind, seconds, window != nullptr && window->isVisible() ? window : nullptr);
}

void GuiUserInterface::Alert(app::AlertKind kind, const std::string& project, const std::string& text) {
  // Count and text are recorded before any display, so a test sees the alert even with neither
  // tray nor notifier.
  ++alert_count_;
  last_alert_ = Shown(text);
  const QString title = kind == app::AlertKind::kOverdue ? "Backup overdue" : "Scheduled backup failed";
  // Where neither a tray nor a notification service exists the alert stays in the activity log, which
  // the scheduler has written.
  if (tray_ != nullptr && tray_->isVisible() && QSystemTrayIcon::isSystemTrayAvailable()) {
    tray_->showMessage(title, last_alert_, QSystemTrayIcon::Warning, kAlertMessageMs);
  } else if (notifier_ != nullptr) {
    // The notifier's result is not looked at.
    notifier_->Notify(title, last_alert_);
  }
  // The answerer gets the text as passed in, not the converted one.
  if (answerer_ != nullptr) answerer_->Alert(kind, project, text);
}

bool GuiUserInterface::InputText(const std::string& caption, const std::string& label, std::string& text) {
  if (answerer_ != nullptr) return answerer_->InputText(caption, label, text);
  ModalScope scope(OnModal);
  NameDialog dialog(Q(caption), Q(label), Q(text), *this, Parent());
  if (dialog.exec() != QDialog::Accepted) return false;
  // text is written only on acceptance; a cancel leaves the caller's value as it was.
  text = S(dialog.Text());
  return true;
}

bool GuiUserInterface::ChooseFolder(const std::string& caption, std::string& folder) {
  if (answerer_ != nullptr) return answerer_->ChooseFolder(caption, folder);
  ModalScope scope(OnModal);
  const QString chosen = QFileDialog::getExistingDirectory(Parent(), Q(caption), StartFolder(folder));
  // An empty result means the chooser was cancelled.
  if (chosen.isEmpty()) return false;
  folder = S(QDir::toNativeSeparators(chosen));
  return true;
}

bool GuiUserInterface::ChooseFiles(const std::string& caption, std::vector<std::string>& files) {
  if (answerer_ != nullptr) return answerer_->ChooseFiles(caption, files);
  ModalScope scope(OnModal);
  QFileDialog dialog(Parent(), Q(caption), QDir::currentPath());
  dialog.setFileMode(QFileDialog::ExistingFiles);
  dialog.setOption(QFileDialog::ReadOnly, false);
  dialog.setSizeGripEnabled(true);
  if (dialog.exec() != QDialog::Accepted) return false;
  // files is cleared only on acceptance; accepting with no file selected returns false.
  files.clear();
  for (const QString& file : dialog.selectedFiles()) files.push_back(S(QDir::toNativeSeparators(file)));
  return !files.empty();
}

bool GuiUserInterface::SelectByWildcard(std::string& folder, std::string& mask) {
  if (answerer_ != nullptr) return answerer_->SelectByWildcard(folder, mask);
  ModalScope scope(OnModal);
  SelectByWildcardDialog dialog(project_file_, *this, Parent());
  if (dialog.exec() != QDialog::Accepted) return false;
  folder = S(dialog.Folder());
  mask = S(dialog.Mask());
  return true;
}

}  // namespace kzb::gui
