// SPDX-License-Identifier: GPL-3.0-or-later
#ifndef VAZ_UI_REVIEW_DLG_H_
#define VAZ_UI_REVIEW_DLG_H_

#include <QDialog>
#include <memory>
#include <span>
#include <vector>

#include "base/cstring.h"

class CAppSettings;
class QTreeWidgetItem;
struct CPhraseRecord;

namespace Ui {
class CReviewDlg;
}

// The records an update would bring, shown before it is merged, grouped by
// author: each author with the count of its records, each record with its
// phrase and first answer, a check box for each author and each record,
// all ticked at first. "Принять отмеченное" merges the ticked records,
// "Отклонить всё" none, and "Больше не принимать от автора" adds the
// current author to the settings' filter and unticks its records. Closing
// the dialog otherwise rejects all.
//
// fresh and settings must outlive the dialog.
class CReviewDlg : public QDialog {
  Q_OBJECT

 public:
  CReviewDlg(const CString& fileName, std::span<const CPhraseRecord> fresh,
             CAppSettings* settings, QWidget* parent = nullptr);
  ~CReviewDlg() override;

  // One flag a record of fresh: true for those to merge. All false unless
  // the dialog ended with "Принять отмеченное".
  std::vector<bool> Accepted() const;

  void OnAcceptMarked();
  void OnRejectAll();
  void OnRefuseAuthor();

 private:
  void Fill();

  std::unique_ptr<Ui::CReviewDlg> ui_;
  std::span<const CPhraseRecord> fresh_;
  CAppSettings* m_pSettings;                   // not owned
  std::vector<QTreeWidgetItem*> recordItems_;  // by record of fresh_
  bool accepted_ = false;
};

#endif  // VAZ_UI_REVIEW_DLG_H_
