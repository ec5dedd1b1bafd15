/*
 * Sets the application's identity and wraps Qt's event delivery in a catch, so a handler that
 * throws ends in one logged and displayed message instead of unwinding through the event loop.
 */
#include "app/marvolen_application.h"

#include <cstdio>
#include <exception>

#include "base/debug_log.h"
#include "widgets/user_prompt.h"

namespace marvolen {

MarvolenApplication::MarvolenApplication(int& argc, char** argv) : QApplication(argc, argv) {
  setOrganizationName(QStringLiteral("Ardentel"));
  setApplicationName(QStringLiteral("Marvolen"));
  setApplicationVersion(QStringLiteral("1.1.8"));
}

bool MarvolenApplication::notify(QObject* receiver, QEvent* event) {
  try {
    return QApplication::notify(receiver, event);
  } catch (const std::exception& e) {
    ShowException(QString::fromLocal8Bit(e.what()));
  } catch (...) {
    ShowException(QStringLiteral("Unknown error"));
  }
  // Reached only after a catch; the event is reported as not handled.
  return false;
}

void MarvolenApplication::ShowException(const QString& text) {
  // Logged first, because a modal prompt holds this call until it is answered.
  DebugLogF("\nException: %s\n", text.toLocal8Bit().constData());
  if (prompt_) {
    ShowError(*prompt_, text);
  } else {
    std::fprintf(stderr, "Marvolen: %s\n", text.toLocal8Bit().constData());
  }
}

}  // namespace marvolen
