// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/app_setup.h"

#include <QApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QToolTip>
#include <QTranslator>
#include <QWidget>

#include "ui/fonts.h"

namespace {

const char kStyle[] = "Fusion";

// The few of Qt's strings that its Russian translation leaves in Latin
// letters: the standard "OK" button reads "ОК", as on Russian desktops, also
// where a desktop theme names it "&OK" itself.
class OwnRussianStrings : public QTranslator {
 public:
  using QTranslator::QTranslator;
  bool isEmpty() const override { return false; }
  QString translate(const char* /*context*/, const char* source,
                    const char* /*disambiguation*/, int /*n*/) const override {
    if (qstrcmp(source, "OK") == 0 || qstrcmp(source, "&OK") == 0) {
      return QString::fromUtf8("ОК");
    }
    return QString();
  }
};

}  // namespace

QPalette LightPalette() {
  // Our own colours rather than a style's standard palette: a style may
  // follow a dark desktop scheme there too. A light grey window, white
  // boxes, black text; disabled text greyed, the rest alike in every group.
  struct Role {
    QPalette::ColorRole role;
    QRgb normal;
    QRgb disabled;
  };
  static constexpr Role kRoles[] = {
      {QPalette::WindowText, 0x000000, 0xbebebe},
      {QPalette::Button, 0xefefef, 0xefefef},
      {QPalette::Light, 0xffffff, 0xffffff},
      {QPalette::Midlight, 0xcacaca, 0xcacaca},
      {QPalette::Dark, 0x9f9f9f, 0xbebebe},
      {QPalette::Mid, 0xb8b8b8, 0xb8b8b8},
      {QPalette::Text, 0x000000, 0xbebebe},
      {QPalette::BrightText, 0xffffff, 0xffffff},
      {QPalette::ButtonText, 0x000000, 0xbebebe},
      {QPalette::Base, 0xffffff, 0xefefef},
      {QPalette::Window, 0xefefef, 0xefefef},
      {QPalette::Shadow, 0x767676, 0xb1b1b1},
      {QPalette::Highlight, 0x308cc6, 0x919191},
      {QPalette::HighlightedText, 0xffffff, 0xffffff},
      {QPalette::Link, 0x0000ff, 0x0000ff},
      {QPalette::LinkVisited, 0xff00ff, 0xff00ff},
      {QPalette::AlternateBase, 0xf7f7f7, 0xf7f7f7},
      {QPalette::ToolTipBase, 0xffffdc, 0xffffdc},
      {QPalette::ToolTipText, 0x000000, 0x000000},
      {QPalette::PlaceholderText, 0x80000000, 0x80000000},
  };
  static const QPalette palette = [] {
    QPalette light;
    for (const Role& r : kRoles) {
      const auto color = [](QRgb rgb) {
        return rgb > 0xffffff ? QColor::fromRgba(rgb) : QColor(rgb);
      };
      light.setColor(QPalette::Active, r.role, color(r.normal));
      light.setColor(QPalette::Inactive, r.role, color(r.normal));
      light.setColor(QPalette::Disabled, r.role, color(r.disabled));
    }
    return light;
  }();
  return palette;
}

void ApplyLightPalette(QWidget* window) { window->setPalette(LightPalette()); }

bool SetUpApplication() {
  QLocale::setDefault(QLocale(QLocale::Russian, QLocale::Russia));
  // Owned by the application, which keeps it installed for its whole life.
  auto* translator = new QTranslator(qApp);
  const bool russian = translator->load(
      QLocale(QLocale::Russian), QStringLiteral("qtbase"), QStringLiteral("_"),
      QLibraryInfo::path(QLibraryInfo::TranslationsPath));
  if (russian) {
    QCoreApplication::installTranslator(translator);
  } else {
    delete translator;
  }
  // Installed last, so asked first.
  QCoreApplication::installTranslator(new OwnRussianStrings(qApp));

  // The window and its dialogs are drawn for one look: a style sheet given
  // on the command line (-stylesheet) and the desktop theme's palettes,
  // per widget class as well, are set aside. Setting the application's
  // palette drops the per-class ones.
  qApp->setStyleSheet(QString());
  QApplication::setStyle(kStyle);
  QApplication::setPalette(LightPalette());
  QToolTip::setPalette(LightPalette());
  QApplication::setFont(DialogFont());
  return russian;
}
