#pragma once
// Everything the tool asks or tells the administrator goes through here, so
// that windows and pages can be driven by tests without a modal box. The
// base class counts open boxes: a box runs its own event loop, and a reply
// that arrives meanwhile must not open a box inside it (a device sending
// notices in a loop would nest boxes until the stack runs out). Messages and
// actions (the end of a window) asked for while a box is open wait in one
// line, in order, and run once the last box has been closed.
#include <QPointer>
#include <QString>
#include <QWidget>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <optional>

class QMessageBox;
class QWidget;

namespace kolmara {

// Caption of every box, and the program's name.
inline constexpr char kProgramName[] = "KolmaraSetting";

class IPrompt {
 public:
  virtual ~IPrompt() = default;

  // At most this many messages wait; more are not shown.
  static constexpr std::size_t kMaxWaitingMessages = 16;

  // A modal message with one OK button. Asked for while a box is open, it
  // waits its turn and this returns at once; a text that is already waiting
  // is not queued again.
  void Message(QWidget* parent, const QString& text);
  // The same, for a message that must be seen (the one that ends a window):
  // never dropped for the bound, it takes the place of the oldest waiting
  // message when the line is full.
  void KeptMessage(QWidget* parent, const QString& text);
  // Yes/No; anything but Yes (the close box, Escape) is No. A question needs
  // its answer now, so it is shown at once even over another box; only the
  // administrator's own actions ask one.
  bool Question(QWidget* parent, const QString& text);
  // A file name, or nothing when cancelled. The process's current directory
  // is the same afterwards as before.
  std::optional<QString> OpenFile(QWidget* parent, const QString& filter);
  // A name without a suffix gets `defaultSuffix` (without its dot), whichever
  // dialog answered, so "wol" is saved as "wol.csv".
  std::optional<QString> SaveFile(QWidget* parent, const QString& filter, const QString& suggestedName,
                                  const QString& defaultSuffix = QString());

  int OpenBoxes() const { return m_nOpen; }
  // Messages and actions waiting.
  std::size_t Waiting() const { return m_waiting.size(); }
  // Runs `action` at once when no box is open and nothing waits, otherwise
  // after the outermost open box has been closed and what waited before it
  // has run. Actions are never dropped for the bound.
  void WhenNoBoxOpen(std::function<void()> action);
  // Forgets what waits: a window that ends drops the messages behind its end.
  void DropWaiting() { m_waiting.clear(); }

 protected:
  virtual void DoMessage(QWidget* parent, const QString& text) = 0;
  virtual bool DoQuestion(QWidget* parent, const QString& text) = 0;
  virtual std::optional<QString> DoOpenFile(QWidget* parent, const QString& filter) = 0;
  virtual std::optional<QString> DoSaveFile(QWidget* parent, const QString& filter, const QString& suggestedName,
                                            const QString& defaultSuffix) = 0;

 private:
  class OpenBox;
  struct Waiter {
    QString text;                    // a message, when there is no action
    QPointer<QWidget> parent;        // a message whose window went is dropped
    bool hadParent = false;
    std::function<void()> action;
  };
  void BoxClosed();
  void RunWaiting();
  void Show(QWidget* parent, const QString& text);
  void Queue(QWidget* parent, const QString& text, bool kept);

  int m_nOpen = 0;
  bool m_bRunning = false;  // RunWaiting is under way further up the stack
  std::deque<Waiter> m_waiting;
};

// Real boxes: the program's name as caption, OK and the icon MessageIconOf
// chooses (information for a success, else warning) for messages, the
// question icon with Yes and No for questions.
class CQtPrompt : public IPrompt {
 public:
  // The message box as DoMessage shows it, not yet shown (screenshots).
  static std::unique_ptr<QMessageBox> MakeMessageBox(QWidget* parent, const QString& text);

 protected:
  void DoMessage(QWidget* parent, const QString& text) override;
  bool DoQuestion(QWidget* parent, const QString& text) override;
  std::optional<QString> DoOpenFile(QWidget* parent, const QString& filter) override;
  std::optional<QString> DoSaveFile(QWidget* parent, const QString& filter, const QString& suggestedName,
                                    const QString& defaultSuffix) override;
};

}  // namespace kolmara
