#include "pages/prompt.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>
#include <algorithm>

#include "pages/reply_messages_logic.h"

namespace kolmara {

// Counts a box for as long as it is open, also when the code inside throws.
class IPrompt::OpenBox {
 public:
  explicit OpenBox(IPrompt& prompt) : m_prompt(prompt) { ++m_prompt.m_nOpen; }
  ~OpenBox() { m_prompt.BoxClosed(); }
  OpenBox(const OpenBox&) = delete;
  OpenBox& operator=(const OpenBox&) = delete;

 private:
  IPrompt& m_prompt;
};

void IPrompt::BoxClosed() {
  if (--m_nOpen == 0) RunWaiting();
}

// One item at a time, each shown only when no box is open; a message shown
// here closes its box before the loop goes on, so nothing nests and the
// stack does not grow with the line.
void IPrompt::RunWaiting() {
  if (m_bRunning) return;
  m_bRunning = true;
  while (m_nOpen == 0 && !m_waiting.empty()) {
    Waiter w = std::move(m_waiting.front());
    m_waiting.pop_front();
    if (w.action) {
      w.action();
    } else if (!w.hadParent || w.parent) {
      Show(w.parent.data(), w.text);
    }
  }
  m_bRunning = false;
}

void IPrompt::WhenNoBoxOpen(std::function<void()> action) {
  if (m_nOpen == 0 && m_waiting.empty() && !m_bRunning) {
    action();
    return;
  }
  Waiter w;
  w.action = std::move(action);
  m_waiting.push_back(std::move(w));
  RunWaiting();
}

void IPrompt::Show(QWidget* parent, const QString& text) {
  OpenBox box(*this);
  DoMessage(parent, text);
}

void IPrompt::Message(QWidget* parent, const QString& text) { Queue(parent, text, false); }

void IPrompt::KeptMessage(QWidget* parent, const QString& text) { Queue(parent, text, true); }

void IPrompt::Queue(QWidget* parent, const QString& text, bool kept) {
  if (m_nOpen == 0 && m_waiting.empty() && !m_bRunning) {
    Show(parent, text);
    return;
  }
  std::size_t messages = 0;
  for (const Waiter& w : m_waiting) {
    if (w.action) continue;
    if (w.text == text) return;  // shown once, when its turn comes
    ++messages;
  }
  if (messages >= kMaxWaitingMessages) {
    if (!kept) return;
    // The oldest waiting message gives way; actions keep their places.
    const auto oldest = std::find_if(m_waiting.begin(), m_waiting.end(), [](const Waiter& w) { return !w.action; });
    if (oldest != m_waiting.end()) m_waiting.erase(oldest);
  }
  Waiter w;
  w.text = text;
  w.parent = parent;
  w.hadParent = parent != nullptr;
  m_waiting.push_back(std::move(w));
  RunWaiting();
}

bool IPrompt::Question(QWidget* parent, const QString& text) {
  OpenBox box(*this);
  return DoQuestion(parent, text);
}

std::optional<QString> IPrompt::OpenFile(QWidget* parent, const QString& filter) {
  OpenBox box(*this);
  const QString before = QDir::currentPath();
  std::optional<QString> name = DoOpenFile(parent, filter);
  QDir::setCurrent(before);
  return name;
}

std::optional<QString> IPrompt::SaveFile(QWidget* parent, const QString& filter, const QString& suggestedName,
                                         const QString& defaultSuffix) {
  OpenBox box(*this);
  const QString before = QDir::currentPath();
  std::optional<QString> name = DoSaveFile(parent, filter, suggestedName, defaultSuffix);
  QDir::setCurrent(before);
  if (name && !defaultSuffix.isEmpty() && QFileInfo(*name).suffix().isEmpty())
    *name += QLatin1Char('.') + defaultSuffix;
  return name;
}

std::unique_ptr<QMessageBox> CQtPrompt::MakeMessageBox(QWidget* parent, const QString& text) {
  const QMessageBox::Icon icon =
      MessageIconOf(text) == MessageIcon::kInformation ? QMessageBox::Information : QMessageBox::Warning;
  auto box = std::make_unique<QMessageBox>(icon, QString::fromUtf8(kProgramName), text, QMessageBox::Ok, parent);
  box->setObjectName(QStringLiteral("promptMessage"));
  return box;
}

void CQtPrompt::DoMessage(QWidget* parent, const QString& text) {
  const std::unique_ptr<QMessageBox> box = MakeMessageBox(parent, text);
  box->exec();
}

bool CQtPrompt::DoQuestion(QWidget* parent, const QString& text) {
  QMessageBox box(QMessageBox::Question, QString::fromUtf8(kProgramName), text,
                  QMessageBox::Yes | QMessageBox::No, parent);
  box.setObjectName(QStringLiteral("promptQuestion"));
  box.setEscapeButton(QMessageBox::No);
  return box.exec() == QMessageBox::Yes;
}

std::optional<QString> CQtPrompt::DoOpenFile(QWidget* parent, const QString& filter) {
  const QString name = QFileDialog::getOpenFileName(parent, QString::fromUtf8(kProgramName), QDir::currentPath(), filter);
  if (name.isEmpty()) return std::nullopt;
  return name;
}

std::optional<QString> CQtPrompt::DoSaveFile(QWidget* parent, const QString& filter, const QString& suggestedName,
                                             const QString& defaultSuffix) {
  // An instance rather than the static call: only it takes a default suffix,
  // and with it the dialog asks about overwriting the file actually written.
  QFileDialog dialog(parent, QString::fromUtf8(kProgramName), QDir::currentPath(), filter);
  dialog.setAcceptMode(QFileDialog::AcceptSave);
  dialog.setDefaultSuffix(defaultSuffix);
  dialog.selectFile(suggestedName);
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return std::nullopt;
  const QString name = dialog.selectedFiles().front();
  if (name.isEmpty()) return std::nullopt;
  return name;
}

}  // namespace kolmara
