#pragma once

class QMessageBox;
class QString;
class QWidget;

// Opens a "Horvik" warning box with `text` and an Ok button over `parent`, without
// blocking: the clock and its alarms go on while it is shown. The box deletes itself
// when closed; `objectName` lets the tests find it.
QMessageBox* OpenNoticeBox(QWidget* parent, const QString& objectName, const QString& text);
