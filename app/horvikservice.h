#pragma once

#include "clockcommands.h"

#include <QDBusContext>
#include <QObject>
#include <QString>

#include <memory>

class ShapedForm;

// The clock on the session bus: service org.quorvanta.Horvik, object /Horvik, interface
// org.quorvanta.Horvik. A failed command comes back as a D-Bus error named
// org.quorvanta.Horvik.Error.<fault> with a text for the user.
class HorvikService : public QObject, protected QDBusContext
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.quorvanta.Horvik")
public:
    static const QString kService;
    static const QString kPath;
    static const QString kInterface;

    explicit HorvikService(QObject* parent = nullptr);
    ~HorvikService() override;

    // Calls are answered once the window is there; before that they fail.
    void setWindow(ShapedForm* form);

public slots:
    void TellTime();
    void ListAlarms();
    QString Alarms();
    QString AddAlarm(const QString& whenText, const QString& messageFile);
    void DeleteAlarm(const QString& whenText);
    void ShowAlarmEditor();
    void ShowOptions();
    void ShowHelp();
    void Raise();
    void Quit();
    void Stop();
    QString Snooze();

private:
    QString Answer(CommandResult (ClockCommands::*command)());
    QString Answer(const CommandResult& result);

    std::unique_ptr<ClockCommands> commands;
};
