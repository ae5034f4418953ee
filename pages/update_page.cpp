/*
 * Builds the online update page as a group box with a heading, five captioned status labels and a
 * start button. Each reply notification goes through the OnlineUpdateRun, which picks the row of
 * texts to write, whether the button comes back and whether the firmware request is sent. Status
 * labels are addressed by control id through kUpdateStatusControlIds, whose order matches m_rows
 * and kRowNames.
 */
#include "pages/update_page.h"

#include <QCoreApplication>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "connection/global_data.h"
#include "connection/my_socket.h"
#include "pages/prompt.h"

namespace kolmara {
namespace {

// In the order of kUpdateStatusControlIds.
constexpr const char* kRowNames[kUpdateStatusFields] = {"firmwareStatus", "controlServerStatus",
                                                        "relayServerStatus", "watchDogStatus", "completionStatus"};

}  // namespace

CUpdatePage::CUpdatePage(CGlobalData& store, IPrompt& prompt, QWidget* parent)
    : CSettingPage(store, prompt, parent) {
  auto* outer = new QVBoxLayout(this);
  auto* frame = new QGroupBox(tr("FW/SW Update"), this);
  auto* grid = new QGridLayout(frame);
  grid->setHorizontalSpacing(16);
  grid->setVerticalSpacing(8);
  auto* heading = new QLabel(tr("업데이트 진행율"), frame);
  heading->setObjectName(QStringLiteral("progressHeading"));
  grid->addWidget(heading, 0, 0, 1, 2);
  for (int i = 0; i < kUpdateStatusFields; ++i) {
    // Captions are translated once here, so they keep the language that was in place when the page
    // was built.
    grid->addWidget(new QLabel(QCoreApplication::translate("UpdateLogic", kUpdateStatusCaptions[i]), frame), i + 1, 0);
    auto* row = new QLabel(frame);
    row->setObjectName(QString::fromLatin1(kRowNames[i]));
    row->setAlignment(Qt::AlignCenter);
    row->setFrameShape(QFrame::Box);
    row->setMinimumWidth(220);
    row->setMinimumHeight(24);
    grid->addWidget(row, i + 1, 1);
    m_rows[i] = row;
  }
  m_pStart = new QPushButton(tr("업데이트 시작"), frame);
  m_pStart->setObjectName(QStringLiteral("startUpdateButton"));
  m_pStart->setMinimumWidth(110);
  grid->addWidget(m_pStart, kUpdateStatusFields + 1, 1, Qt::AlignRight);
  outer->addWidget(frame, 0, Qt::AlignLeft | Qt::AlignTop);
  outer->addStretch(1);
  connect(m_pStart, &QPushButton::clicked, this, &CUpdatePage::OnStartUpdate);
}

void CUpdatePage::OnStartUpdate() {
  // Declining the question, or having no connection object, leaves the rows, the run and the
  // button untouched. A connection object that is not connected still clears the rows, rearms the
  // run and disables the button.
  if (!m_prompt.Question(this, QCoreApplication::translate("UpdateLogic", kQuestionStartUpdate))) return;
  if (!m_store.m_pConnection) return;
  for (QLabel* row : m_rows) row->clear();
  // Rearms the firmware request, so the next stage 8 of this run may send it again.
  m_run.Start();
  if (CMySocket* connection = OpenConnection()) connection->StartOnlineUpdate();
  // Stays disabled, even when nothing could be sent, until a report
  // enables it again.
  m_pStart->setEnabled(false);
}

void CUpdatePage::OnReply(const Notification& n) {
  const OnlineUpdateRun::Step step = m_run.OnNotification(n.code, n.value);
  if (!step.row) return;
  for (int i = 0; i < kUpdateStatusFields; ++i)
    if (step.row->fields[i]) SetStatusText(kUpdateStatusControlIds[i], QCoreApplication::translate("UpdateLogic", step.row->fields[i]));
  if (step.row->enableStartButton) m_pStart->setEnabled(true);
  if (step.sendFirmwareUpdate)
    if (CMySocket* connection = OpenConnection()) {
      m_run.FirmwareUpdateSent();
      connection->StartFirmwareUpdate();
    }
}

QString CUpdatePage::StatusText(int controlId) const {
  for (int i = 0; i < kUpdateStatusFields; ++i)
    if (kUpdateStatusControlIds[i] == controlId) return m_rows[i]->text();
  return {};
}

void CUpdatePage::SetStatusText(int controlId, const QString& text) {
  for (int i = 0; i < kUpdateStatusFields; ++i)
    if (kUpdateStatusControlIds[i] == controlId) m_rows[i]->setText(text);
}

}  // namespace kolmara
