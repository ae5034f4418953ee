/*
 * Builds the About box. The build date text is split into a month name, a day and a year. These
 * are shown as a zero-padded year.month.day version line, beside the program icon, with the
 * project version and a notice. The OK button is the default button and closes the box, and the
 * box keeps a fixed size.
 */
#include "app/about_dlg.h"

#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QStringList>
#include <QVBoxLayout>

#include "app/app_icon.h"
#include "kolmara_version.h"

namespace kolmara {

// A part that is missing or not recognised leaves that BuildDate field at its default, and parts
// after the third are ignored.
BuildDate ParseBuildDate(std::string_view dateText) {
  static const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                        "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  // Empty parts are skipped: the compiler pads a one-digit day with a blank,
  // and counting that gap as a part would read the day as 0 and the year as
  // the day.
  const QStringList parts = QString::fromLatin1(dateText.data(), static_cast<qsizetype>(dateText.size()))
                                .split(QLatin1Char(' '), Qt::SkipEmptyParts);
  BuildDate date;
  if (parts.size() > 0)
    for (int i = 0; i < 12; ++i)
      if (parts[0] == QLatin1String(kMonths[i])) {
        // The month number is the table index plus one, so "Jan" gives 1 and "Dec" gives 12.
        date.month = i + 1;
        break;
      }
  // toInt gives 0 for text that is not a number.
  if (parts.size() > 1) date.day = parts[1].toInt();
  if (parts.size() > 2) date.year = parts[2].toInt();
  return date;
}

QString AboutVersionText(std::string_view dateText) {
  const BuildDate d = ParseBuildDate(dateText);
  // %02d pads the month and the day, so month 3 and day 9 appear as "03" and "09".
  return CAboutDlg::tr("KolmaraSetting, 버전 %1").arg(QString::asprintf("%04d.%02d.%02d", d.year, d.month, d.day));
}

QString ProgramVersionText() {
  return QStringLiteral("KolmaraSetting ") + QString::fromLatin1(kProjectVersion);
}

CAboutDlg::CAboutDlg(QWidget* parent, std::string_view buildDate) : QDialog(parent) {
  setObjectName(QStringLiteral("aboutDialog"));
  setWindowTitle(tr("KolmaraSetting 정보"));
  setWindowIcon(ProgramIcon());

  auto* icon = new QLabel(this);
  icon->setPixmap(ProgramIcon().pixmap(48, 48));
  icon->setAlignment(Qt::AlignTop);

  auto* version = new QLabel(AboutVersionText(buildDate), this);
  version->setObjectName(QStringLiteral("versionLabel"));
  auto* release = new QLabel(ProgramVersionText(), this);
  release->setObjectName(QStringLiteral("releaseLabel"));
  auto* notice = new QLabel(tr("Copyright (C) Kolmara. All rights reserved."), this);
  notice->setObjectName(QStringLiteral("noticeLabel"));

  auto* texts = new QVBoxLayout;
  texts->addWidget(version);
  texts->addWidget(release);
  texts->addWidget(notice);
  texts->addStretch(1);

  auto* ok = new QPushButton(tr("확인"), this);
  ok->setObjectName(QStringLiteral("okButton"));
  ok->setDefault(true);
  connect(ok, &QPushButton::clicked, this, &QDialog::accept);

  auto* row = new QHBoxLayout;
  row->addWidget(icon);
  row->addSpacing(12);
  row->addLayout(texts, 1);
  row->addSpacing(12);
  // Aligned to the top, the button stays level with the first text line.
  row->addWidget(ok, 0, Qt::AlignTop);

  auto* outer = new QVBoxLayout(this);
  outer->addLayout(row);
  // SetFixedSize pins the dialog to its layout's size hint, so the administrator cannot resize it.
  outer->setSizeConstraint(QLayout::SetFixedSize);
}

}  // namespace kolmara
