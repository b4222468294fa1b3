// SPDX-License-Identifier: GPL-3.0-or-later
#ifndef VAZ_UI_SERVER_DLG_H_
#define VAZ_UI_SERVER_DLG_H_

#include <QDialog>
#include <QString>
#include <memory>

class CAppSettings;

namespace Ui {
class CServerDlg;
}

// "Сервер обмена", opened from the exchange center's "Сервер..." button:
// the exchange server's address (with an optional ":port"), account and
// password (shown as dots), passive or active mode, and whether TLS is
// required. OK copies them into the settings, which the program writes to
// the profile at exit as it writes the rest; Cancel changes nothing. OK
// refuses an address the exchange could not connect to, with a box that
// says why, and leaves the focus in the address field.
class CServerDlg : public QDialog {
  Q_OBJECT

 public:
  CServerDlg(CAppSettings* settings, QWidget* parent = nullptr);
  ~CServerDlg() override;

  // save true: the controls into the settings; false: the reverse.
  void DoDataExchange(bool save);
  void accept() override;

  // Why OK refuses address (as typed; surrounding blanks are dropped), or
  // an empty string when it is a name or IPv4 address of Latin letters,
  // digits, "." and "-" with an optional ":port" from 1 to 65535.
  static QString AddressProblem(const QString& address);

 private:
  std::unique_ptr<Ui::CServerDlg> ui_;
  CAppSettings* m_pSettings;  // not owned
};

#endif  // VAZ_UI_SERVER_DLG_H_
