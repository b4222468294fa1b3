// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/filter_dlg.h"

#include <vector>

#include "settings/app_settings.h"
#include "storage/merge_filter.h"
#include "ui/app_setup.h"
#include "ui/fonts.h"
#include "ui/qt_text.h"
#include "ui_filter_dlg.h"

namespace {

// A list as the profile keeps it, one entry a line for the edit.
QString AsLines(const CString& list) {
  QStringList lines;
  for (const CString& entry : MergeFilter::SplitList(list)) {
    lines << ToQString(entry);
  }
  return lines.join(QLatin1Char('\n'));
}

// The edit's lines as the profile keeps them; a line break or a "|" typed
// inside an entry separates entries.
CString FromLines(const QString& text) {
  return MergeFilter::JoinList(MergeFilter::SplitList(FromQString(text)));
}

}  // namespace

CFilterDlg::CFilterDlg(CAppSettings* settings, QWidget* parent)
    : QDialog(parent),
      ui_(std::make_unique<Ui::CFilterDlg>()),
      m_pSettings(settings) {
  ui_->setupUi(this);
  ApplyDialogFont(this);
  ApplyLightPalette(this);
  setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
  connect(ui_->okButton, &QPushButton::clicked, this, &CFilterDlg::accept);
  connect(ui_->cancelButton, &QPushButton::clicked, this, &QDialog::reject);
  DoDataExchange(false);
}

CFilterDlg::~CFilterDlg() = default;

void CFilterDlg::DoDataExchange(bool save) {
  CAppSettings& s = *m_pSettings;
  if (save) {
    s.FilterAuthors = FromLines(ui_->authorsEdit->toPlainText());
    s.FilterWords = FromLines(ui_->wordsEdit->toPlainText());
    return;
  }
  ui_->authorsEdit->setPlainText(AsLines(s.FilterAuthors));
  ui_->wordsEdit->setPlainText(AsLines(s.FilterWords));
}

void CFilterDlg::accept() {
  DoDataExchange(true);
  QDialog::accept();
}
