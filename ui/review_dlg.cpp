// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/review_dlg.h"

#include <QTreeWidget>
#include <map>
#include <string>

#include "engine/brain.h"
#include "settings/app_settings.h"
#include "storage/merge_filter.h"
#include "ui/app_setup.h"
#include "ui/fonts.h"
#include "ui/qt_text.h"
#include "ui_review_dlg.h"

namespace {

// Authors whose records are this few show them at once.
constexpr int kExpandedUpTo = 5;
// Where an author item keeps the author as the records carry it.
constexpr int kAuthorRole = Qt::UserRole;

// Only leading blanks go; blanks at the end stay. A name made up of blanks alone comes out empty,
// which Fill shows as nameless and OnRefuseAuthor declines to act on.
CString Trimmed(const CString& author) {
  size_t first = 0;
  while (first < author.size() && author[first] == ' ') ++first;
  return author.substr(first);
}

}  // namespace

CReviewDlg::CReviewDlg(const CString& fileName,
                       std::span<const CPhraseRecord> fresh,
                       CAppSettings* settings, QWidget* parent)
    : QDialog(parent),
      ui_(std::make_unique<Ui::CReviewDlg>()),
      fresh_(fresh),
      m_pSettings(settings) {
  ui_->setupUi(this);
  ApplyDialogFont(this);
  ApplyLightPalette(this);
  setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
  ui_->titleLabel->setText(QString::fromUtf8("Новые записи в %1: %2")
                               .arg(ToQString(fileName))
                               .arg(fresh.size()));
  connect(ui_->acceptButton, &QPushButton::clicked, this,
          &CReviewDlg::OnAcceptMarked);
  connect(ui_->rejectButton, &QPushButton::clicked, this,
          &CReviewDlg::OnRejectAll);
  connect(ui_->refuseAuthorButton, &QPushButton::clicked, this,
          &CReviewDlg::OnRefuseAuthor);
  // Comes after setupUi, since it fills the tree that setupUi creates.
  Fill();
}

CReviewDlg::~CReviewDlg() = default;

void CReviewDlg::Fill() {
  QTreeWidget* tree = ui_->recordTree;
  tree->setHeaderLabels(
      {QString::fromUtf8("Автор, фраза"), QString::fromUtf8("Первый ответ")});
  std::map<std::string, QTreeWidgetItem*> authors;
  // Slot i will hold the item of fresh_[i]. Accepted relies on this shared index to return its
  // flags in record order, whatever the grouping in the tree.
  recordItems_.assign(fresh_.size(), nullptr);
  for (size_t i = 0; i < fresh_.size(); ++i) {
    const CPhraseRecord& record = fresh_[i];
    const std::string author = record.author.str();
    // A new key starts as a null pointer, and group refers to the map's own slot, so the item made
    // below is found again by the author's next record. The key is the author exactly as the
    // record has it, leading blanks included.
    QTreeWidgetItem*& group = authors[author];
    if (group == nullptr) {
      group = new QTreeWidgetItem(tree);
      // The untrimmed author is kept under its own role because the caption also carries the count
      // and cannot be read back as a name.
      group->setData(0, kAuthorRole, ToQString(author));
      // With auto-tristate the author's box follows its records: ticked, clear or partial.
      // Clicking it sets them all, so no state is set for it here.
      group->setFlags(group->flags() | Qt::ItemIsUserCheckable |
                      Qt::ItemIsAutoTristate);
    }
    auto* item = new QTreeWidgetItem(group);
    item->setText(0, ToQString(ListAsWords(record.phrase.str())));
    // A local copy, so taking the first answer off leaves the record itself alone.
    CString answers = record.answers.str();
    item->setText(1, ToQString(TakeNextAnswer(answers)));
    item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
    item->setCheckState(0, Qt::Checked);
    recordItems_[i] = item;
  }
  // A second pass, because an author's count is final only once every record has been placed. An
  // author with 5 records starts expanded, one with 6 collapsed.
  for (int g = 0; g < tree->topLevelItemCount(); ++g) {
    QTreeWidgetItem* group = tree->topLevelItem(g);
    const CString author =
        Trimmed(FromQString(group->data(0, kAuthorRole).toString()));
    group->setText(0, QString::fromUtf8("%1 (записей: %2)")
                          .arg(author.empty() ? QString::fromUtf8("без имени")
                                              : ToQString(author))
                          .arg(group->childCount()));
    group->setExpanded(group->childCount() <= kExpandedUpTo);
  }
  if (tree->topLevelItemCount() > 0) {
    // Gives OnRefuseAuthor a current author even before the user has clicked in the tree.
    tree->setCurrentItem(tree->topLevelItem(0));
  }
  tree->resizeColumnToContents(0);
}

// Reads the boxes at the time of the call, so the dialog must still exist. With three records and
// the second unticked, the result is true, false, true after acceptance and three times false
// otherwise.
std::vector<bool> CReviewDlg::Accepted() const {
  std::vector<bool> keep(recordItems_.size(), false);
  if (!accepted_) return keep;
  for (size_t i = 0; i < recordItems_.size(); ++i) {
    keep[i] = recordItems_[i]->checkState(0) == Qt::Checked;
  }
  return keep;
}

void CReviewDlg::OnAcceptMarked() {
  accepted_ = true;
  accept();
}

void CReviewDlg::OnRejectAll() {
  accepted_ = false;
  reject();
}

void CReviewDlg::OnRefuseAuthor() {
  QTreeWidgetItem* item = ui_->recordTree->currentItem();
  if (item == nullptr) return;
  // The tree has two levels: a record's parent is its author, and an item without a parent is the
  // author itself.
  QTreeWidgetItem* group = item->parent() != nullptr ? item->parent() : item;
  const CString author =
      Trimmed(FromQString(group->data(0, kAuthorRole).toString()));
  // A record without an author cannot be refused by one.
  if (author.empty()) return;
  std::vector<CString> authors =
      MergeFilter::SplitList(m_pSettings->FilterAuthors);
  // An author the filter already refuses is not added again. A new one goes into the settings at
  // once and stays there even if the dialog is then rejected.
  if (!MergeFilter(m_pSettings->FilterAuthors, CString())
           .RefusesAuthor(author)) {
    authors.push_back(author);
    m_pSettings->FilterAuthors = MergeFilter::JoinList(authors);
  }
  group->setCheckState(0, Qt::Unchecked);
  // Accepted looks at the records' boxes, not at the author's, so these are the ones that must end
  // up clear.
  for (int c = 0; c < group->childCount(); ++c) {
    group->child(c)->setCheckState(0, Qt::Unchecked);
  }
  // Disabling the author disables its records too, so they cannot be ticked again by hand.
  group->setDisabled(true);
}
