#ifndef VAZ_UI_EXCHANGE_DLG_H_
#define VAZ_UI_EXCHANGE_DLG_H_

#include <QDialog>
#include <map>
#include <memory>

#include "exchange/exchange_run.h"

namespace Ui {
class CExchangeDlg;
}

// The exchange center "Центр обмена": the choices for an exchange run, the
// rules that keep them sensible, the log, and the run on "&Выполнить",
// after which the dialog stays open. "&Закрыть" and Escape close it.
//
// The opener sets m_pBrain and m_pSettings (and may clear m_bUpload, which
// then locks the upload part off) before showing it; OnInitDialog runs
// when the dialog is first shown. A failure the run does not handle is
// shown in an error box and the dialog stays open.
class CExchangeDlg : public QDialog, public ExchangeRun {
  Q_OBJECT

 public:
  // Ids of the controls, as in the dialog template.
  enum ControlId : int {
    kIdOk = 1,
    kIdClose = 2,
    kIdUploadFtp = 1020,
    kIdSaveToDisk = 1021,
    kIdDiskPath = 1022,
    kIdDownloadCheck = 1023,
    kIdUploadCheck = 1024,
    kIdDownloadFtp = 1025,
    kIdDownloadFolder = 1026,
    kIdFolderPath = 1027,
    kIdCumulative = 1028,
    kIdDaily = 1029,
    kIdWeekly = 1030,
    kIdLog = 1037,
    kIdMailHint = 1055,
  };

  explicit CExchangeDlg(QWidget* parent = nullptr);
  ~CExchangeDlg() override;

  // The control with a template id; nullptr for an unknown id.
  QWidget* Control(int id) const;

  // save true: the two "Выполнить" boxes, the radio groups and the log's
  // current line into the members; false: the members into the controls.
  void DoDataExchange(bool save);

  void OnInitDialog();
  void OnUploadFtp();
  void OnSaveToDisk();
  void OnDownloadFtp();
  void OnDownloadFolder();
  void OnUploadCheck();
  void OnDownloadCheck();
  // The exchange run; the dialog stays open.
  void OnOK();

  void setVisible(bool visible) override;

 private:
  void EnableControl(int id, bool enable);
  bool IsTicked(int id) const;
  void SetTicked(int id, bool ticked);

  std::unique_ptr<Ui::CExchangeDlg> ui_;
  std::map<int, QWidget*> m_controls;
  bool m_bInitDone = false;
};

#endif  // VAZ_UI_EXCHANGE_DLG_H_
