#pragma once

#include <QLocale>
#include <QString>

#include <memory>

class QFileDialog;
class QWidget;

namespace corvanta {

// The file dialog of backup (`forSaving`) and restore: Qt's own dialog, not the desktop's, with its
// columns (size, type, date) written in `locale` and wide enough for what they show in it.
std::unique_ptr<QFileDialog> makeLayoutFileDialog(bool forSaving, const QString& folder, const QLocale& locale,
                                                  QWidget* parent = nullptr);

// Where the restore's dialog opens: the layout's own folder when it holds an arrangement the
// program set aside there (kept beside another copy's newer file, cut short, or unreadable), which
// the alerts name; the home folder otherwise.
QString restoreDialogFolder(const QString& layoutFolder, const QString& home);

} // namespace corvanta
