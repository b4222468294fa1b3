#include "ui/app_setup.h"

#include <QApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QStyle>
#include <QStyleFactory>
#include <QTranslator>
#include <QWidget>

#include "ui/fonts.h"

namespace {

const char kStyle[] = "Fusion";

// The few of Qt's strings that its Russian translation leaves in Latin
// letters: the standard "OK" button reads "ОК", as on Russian desktops.
class OwnRussianStrings : public QTranslator {
 public:
  using QTranslator::QTranslator;
  bool isEmpty() const override { return false; }
  QString translate(const char* /*context*/, const char* source,
                    const char* /*disambiguation*/, int /*n*/) const override {
    if (qstrcmp(source, "OK") == 0) return QString::fromUtf8("ОК");
    return QString();
  }
};

}  // namespace

QPalette LightPalette() {
  static const QPalette palette = [] {
    QStyle* style = QStyleFactory::create(kStyle);
    const QPalette standard = style ? style->standardPalette() : QPalette();
    delete style;
    return standard;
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

  QApplication::setStyle(kStyle);
  QApplication::setPalette(LightPalette());
  QApplication::setFont(DialogFont());
  return russian;
}
