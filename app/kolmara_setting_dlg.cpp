#include "app/kolmara_setting_dlg.h"

#include <QCoreApplication>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QPointer>
#include <iterator>
#include <QTabBar>
#include <QTabWidget>
#include <QToolButton>

#include "app/about_dlg.h"
#include "app/app_icon.h"
#include "connection/global_data.h"
#include "connection/my_socket.h"
#include "pages/account_page.h"
#include "pages/centerid_page.h"
#include "pages/firmware_page.h"
#include "pages/network_page.h"
#include "pages/productinfo_page.h"
#include "pages/prompt.h"
#include "pages/reply_messages_logic.h"
#include "pages/update_page.h"
#include "pages/web_page.h"
#include "pages/wol_page.h"

namespace kolmara {
namespace {

template <class Page>
CSettingPage* MakePage(CGlobalData& store, IPrompt& prompt) {
  return new Page(store, prompt);
}

// The eight pages in tab order: the only place the window names them.
struct PageEntry {
  const char* caption;
  const char* className;  // the page's object name
  CSettingPage* (*make)(CGlobalData&, IPrompt&);
};
const PageEntry kPageList[] = {
    {QT_TRANSLATE_NOOP("kolmara::CKolmaraSettingDlg", "Product Summary"), "CProductinfoPage", &MakePage<CProductinfoPage>},
    {QT_TRANSLATE_NOOP("kolmara::CKolmaraSettingDlg", "Change ID/Password"), "CAccountPage", &MakePage<CAccountPage>},
    {QT_TRANSLATE_NOOP("kolmara::CKolmaraSettingDlg", "View ID Management"), "CCenteridPage", &MakePage<CCenteridPage>},
    {QT_TRANSLATE_NOOP("kolmara::CKolmaraSettingDlg", "Wake On Lan"), "CWolPage", &MakePage<CWolPage>},
    {QT_TRANSLATE_NOOP("kolmara::CKolmaraSettingDlg", "Network/DDNS Setting"), "CNetworkPage", &MakePage<CNetworkPage>},
    {QT_TRANSLATE_NOOP("kolmara::CKolmaraSettingDlg", "Kolmara Online Update"), "CUpdatePage", &MakePage<CUpdatePage>},
    {QT_TRANSLATE_NOOP("kolmara::CKolmaraSettingDlg", "Web Page Upload"), "CWebPage", &MakePage<CWebPage>},
    {QT_TRANSLATE_NOOP("kolmara::CKolmaraSettingDlg", "Kolmara Offline Update"), "CFirmwarePage", &MakePage<CFirmwarePage>},
};

// The window's size in dialog units, turned into pixels of its font the way
// dialog templates are: a unit is a quarter of the average character width
// across and an eighth of the character height down.
QRect FromDialogUnits(const QFontMetrics& fm, int x, int y, int width, int height) {
  const int bx = fm.averageCharWidth(), by = fm.height();
  return QRect(x * bx / 4, y * by / 8, width * bx / 4, height * by / 8);
}

}  // namespace

const int kTabCount = static_cast<int>(std::size(kPageList));

CKolmaraSettingDlg::CKolmaraSettingDlg(CGlobalData& store, IPrompt& prompt, QWidget* parent)
    : QDialog(parent), m_store(store), m_prompt(prompt), m_pages(kTabCount, nullptr) {
  setObjectName(QStringLiteral("mainWindow"));
  setWindowIcon(ProgramIcon());
  setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowMinMaxButtonsHint |
                 Qt::WindowCloseButtonHint);

  m_pTabs = new QTabWidget(this);
  m_pTabs->setObjectName(QStringLiteral("tabControl"));

  // The window system owns the system menu here, so About sits in the
  // corner of the tab strip; the menu item's full caption is its tooltip.
  m_pAbout = new QToolButton(m_pTabs);
  m_pAbout->setObjectName(QStringLiteral("aboutButton"));
  m_pAbout->setText(tr("정보(&A)..."));
  m_pAbout->setToolTip(tr("KolmaraSetting 정보(&A)...").remove(QLatin1Char('&')));
  m_pAbout->setAutoRaise(true);
  m_pTabs->setCornerWidget(m_pAbout, Qt::TopRightCorner);
  connect(m_pAbout, &QToolButton::clicked, this, &CKolmaraSettingDlg::ShowAbout);

  CreatePages();
  PlaceTabControl();
  // Only the tab strip is a direct child; the pages live inside it and are
  // never recorded.
  m_resizer.RecordChildren(this);

  UpdateTitle();
  if (store.m_pConnection) {
    store.m_pConnection->SetNotifyWindow(&m_target);
    if (store.m_pConnection->IsConnected()) {
      // The tab shown first asks for its data, as a tab does when selected.
      m_pages[m_pTabs->currentIndex()]->OnTabShown();
    } else {
      // The connection ended while the login window still took the
      // notifications, and it ignores their end: without this the window
      // would stay open with no device behind it and never say so.
      m_target.Post(Notification{kNotifyConnectionEnded, 0, std::nullopt});
    }
  }
}

CKolmaraSettingDlg::~CKolmaraSettingDlg() {
  // Replace the target first: the disconnect posts a last notification.
  if (CMySocket* connection = m_store.m_pConnection.get()) {
    connection->SetNotifyWindow(nullptr);
    if (connection->IsConnected()) connection->Disconnect();
  }
}

void CKolmaraSettingDlg::CreatePages() {
  for (int i = 0; i < kTabCount; ++i) {
    m_pages[i] = kPageList[i].make(m_store, m_prompt);
    m_pages[i]->setObjectName(QString::fromLatin1(kPageList[i].className));
    m_pTabs->addTab(m_pages[i], tr(kPageList[i].caption));
    connect(m_pages[i], &CSettingPage::EditsChanged, this, [this, i](bool edited) { ShowEditsMarker(i, edited); });
  }
  m_pTabs->setCurrentIndex(0);
  // Connected only now, so building the strip sends no request.
  connect(m_pTabs, &QTabWidget::currentChanged, this, &CKolmaraSettingDlg::OnTabSelChange);
}

void CKolmaraSettingDlg::PlaceTabControl() {
  const QFontMetrics fm(font());
  QRect window = FromDialogUnits(fm, 0, 0, 612, 358);
  QRect tabs = FromDialogUnits(fm, 4, 6, 605, 344);
  // Every caption must be readable without scrolling the strip: widen both
  // when the font's captions and the About button need more room.
  const int needed = m_pTabs->tabBar()->sizeHint().width() + m_pAbout->sizeHint().width() + 16;
  if (needed > tabs.width()) {
    window.setWidth(window.width() + needed - tabs.width());
    tabs.setWidth(needed);
  }
  // Nor may any page be cut off: the strip holds the largest page whole.
  const QSize pages = m_pTabs->minimumSizeHint();
  if (pages.width() > tabs.width()) {
    window.setWidth(window.width() + pages.width() - tabs.width());
    tabs.setWidth(pages.width());
  }
  if (pages.height() > tabs.height()) {
    window.setHeight(window.height() + pages.height() - tabs.height());
    tabs.setHeight(pages.height());
  }
  resize(window.size());
  // The strip is placed, not laid out, and only grows with the window: a
  // smaller window would cut the pages off.
  setMinimumSize(window.size());
  m_pTabs->setGeometry(tabs);
}

CSettingPage* CKolmaraSettingDlg::Page(int index) const {
  return index >= 0 && index < kTabCount ? m_pages[index] : nullptr;
}

void CKolmaraSettingDlg::OnTabSelChange(int index) {
  if (CSettingPage* page = Page(index)) {
    // Showing the tab reloads the page's table over the edits: only when
    // the administrator says so. Otherwise the edits stay and nothing is sent.
    bool reload = true;
    if (page->HasUnappliedEdits()) {
      reload = m_prompt.Question(this, QCoreApplication::translate("kolmara::CSettingPage", kQuestionDiscardEdits));
      if (reload) page->DiscardEdits();
    }
    if (reload) page->OnTabShown();
  }
  setFocus(Qt::OtherFocusReason);
}

void CKolmaraSettingDlg::SetDeviceAddress(const QString& address) {
  m_strDeviceAddress = address;
  UpdateTitle();
}

void CKolmaraSettingDlg::UpdateTitle() {
  QString title = QString::fromUtf8(kProgramName);
  const CMySocket* connection = m_store.m_pConnection.get();
  if (!m_bConnectionEnded && connection && connection->IsConnected()) {
    const QString address = m_strDeviceAddress.isEmpty() ? m_store.m_strAddress : m_strDeviceAddress;
    QStringList device;
    if (!m_store.m_strDeviceName.isEmpty()) device << m_store.m_strDeviceName;
    if (!address.isEmpty()) device << QStringLiteral("(%1)").arg(address);
    if (!device.isEmpty()) title += QStringLiteral(" - ") + device.join(u' ');
  }
  setWindowTitle(title);
}

void CKolmaraSettingDlg::ShowEditsMarker(int index, bool edited) {
  QString caption = tr(kPageList[index].caption);
  if (edited) caption += QString::fromLatin1(kUnappliedEditsMarker);
  m_pTabs->setTabText(index, caption);
}

bool CKolmaraSettingDlg::AskToDropEdits() {
  bool edited = false;
  for (const CSettingPage* page : m_pages) edited |= page->HasUnappliedEdits();
  if (!edited) return true;
  if (!m_prompt.Question(this, QCoreApplication::translate("kolmara::CSettingPage", kQuestionDiscardEdits))) return false;
  for (CSettingPage* page : m_pages) page->DiscardEdits();
  return true;
}

void CKolmaraSettingDlg::reject() {
  if (!AskToDropEdits()) return;
  QDialog::reject();
}

void CKolmaraSettingDlg::customEvent(QEvent* event) {
  if (ReplyEvent* reply = AsReplyEvent(event)) {
    OnReplyNotification(reply->notification());
    return;
  }
  QDialog::customEvent(event);
}

void CKolmaraSettingDlg::OnReplyNotification(const Notification& n) {
  // A connection ends once. The end can reach this window twice when it
  // comes just as the window takes the notifications over (the receive
  // thread's notice and the one posted above); tell it only once.
  if (n.code == kNotifyConnectionEnded) {
    if (m_bConnectionEnded) return;
    m_bConnectionEnded = true;
  }
  // The store first, so that every page reads the reply's data from it.
  ApplyNotificationToStore(n, m_store);
  if (n.code == kNotifyDeviceInfo || n.code == kNotifyConnectionEnded) UpdateTitle();
  for (CSettingPage* page : m_pages) page->OnReply(n);
  const ReplyOutcome outcome = DescribeReply(n.code, n.value);
  // An ending's message is the one that must not be lost to the bound on
  // waiting messages: it says why the window goes.
  if (!outcome.message.isEmpty()) {
    if (outcome.endsWindow)
      m_prompt.KeptMessage(this, outcome.message);
    else
      m_prompt.Message(this, outcome.message);
  }
  if (outcome.endsWindow) RequestEnd();
}

void CKolmaraSettingDlg::RequestEnd() {
  // The first ending counts; a device repeating it must not fill the line.
  if (m_bEndRequested) return;
  m_bEndRequested = true;
  // A box opened earlier (by a page, or by this dispatch) is still running
  // its own loop, and messages may wait behind it: end after them, and drop
  // whatever comes to wait after the end.
  QPointer<CKolmaraSettingDlg> self(this);
  m_prompt.WhenNoBoxOpen([self] {
    if (!self || self->m_bEnded) return;
    self->m_bEnded = true;
    // An upload still under way (a notice of restart came meanwhile) would
    // keep its progress dialog, and this window, until its last byte: the
    // device is going away, so the connection ends here and the dialog with it.
    if (CMySocket* connection = self->m_store.m_pConnection.get(); connection && connection->Uploading())
      connection->Disconnect();
    self->m_prompt.DropWaiting();
    self->done(QDialog::Accepted);
  });
}

void CKolmaraSettingDlg::ShowAbout() {
  CAboutDlg about(this);
  about.exec();
}

void CKolmaraSettingDlg::resizeEvent(QResizeEvent* event) {
  QDialog::resizeEvent(event);
  const SizeKind kind = isMinimized() ? SizeKind::kMinimised
                        : isMaximized() ? SizeKind::kMaximised
                                        : SizeKind::kRestored;
  m_resizer.OnOwnerSize(kind, width(), height());
}

void CKolmaraSettingDlg::keyPressEvent(QKeyEvent* event) {
  // A tab switch leaves the focus on the window itself, so an Enter meant
  // for a page would otherwise end the program and drop every edit not yet
  // applied. Enter does nothing here; Escape and the close box still end it.
  if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
    event->accept();
    return;
  }
  QDialog::keyPressEvent(event);
}

}  // namespace kolmara
