/*
 * Gives assistive tools their own view of the application object, of two window classes and of
 * combo boxes that carry an accessible name. InstallAccessibility registers Factory with Qt, which
 * calls it with a class name when an object's interface is first wanted. A null answer leaves the
 * object to Qt's other factories.
 */
#include "accessibility.h"

#include <QAbstractItemView>
#include <QAccessibleObject>
#include <QAccessibleWidget>
#include <QApplication>
#include <QComboBox>
#include <QMenu>
#include <QString>
#include <QWidget>

namespace {

// Keeps name and value apart: the value is the chosen entry, while the name and other texts come
// from the base class.
class NamedComboBox : public QAccessibleWidget
{
public:
    explicit NamedComboBox(QComboBox* combo) : QAccessibleWidget(combo, QAccessible::ComboBox)
    {
        // The base class follows this signal's connections to report which widgets the combo
        // controls.
        addControllingSignal(QStringLiteral("activated(int)"));
    }
    QComboBox* combo() const { return static_cast<QComboBox*>(object()); }

    QString text(QAccessible::Text t) const override
    {
        if (t == QAccessible::Value)
            return combo()->currentText();
        return QAccessibleWidget::text(t);
    }
    // The list of choices, as the toolkit's own drop-down list gives it.
    int childCount() const override { return combo()->view() ? 1 : 0; }
    QAccessibleInterface* child(int index) const override
    {
        return index == 0 && combo()->view()
                   ? QAccessible::queryAccessibleInterface(combo()->view())
                   : nullptr;
    }
    // Compares the objects behind the interfaces, and must stay the inverse of child().
    int indexOfChild(const QAccessibleInterface* child) const override
    {
        return child && child->object() == combo()->view() ? 0 : -1;
    }
    QStringList actionNames() const override
    {
        return QStringList{showMenuAction()} << QAccessibleWidget::actionNames();
    }
    void doAction(const QString& name) override
    {
        // Press opens the list just as the show-menu action does.
        if (name == showMenuAction() || name == pressAction())
            combo()->showPopup();
        else
            QAccessibleWidget::doAction(name);
    }
};

// The program's node, its open popup menus after its windows. A menu's own interface
// names the program as its parent already.
class ApplicationWithPopups : public QAccessibleApplication
{
public:
    // Gathered afresh on each call, so an index past the windows holds only until a menu opens or
    // closes.
    static QList<QMenu*> OpenMenus()
    {
        QList<QMenu*> menus;
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* menu = qobject_cast<QMenu*>(w); menu && menu->isVisible())
                menus.append(menu);
        return menus;
    }
    int childCount() const override
    {
        return QAccessibleApplication::childCount() + int(OpenMenus().size());
    }
    QAccessibleInterface* child(int index) const override
    {
        const int windows = QAccessibleApplication::childCount();
        if (index < windows)
            return QAccessibleApplication::child(index);
        // With 2 windows and 1 open menu, index 2 gives the menu and index 3 gives null.
        const QList<QMenu*> menus = OpenMenus();
        return index - windows < menus.size()
                   ? QAccessible::queryAccessibleInterface(menus[index - windows])
                   : nullptr;
    }
    int indexOfChild(const QAccessibleInterface* child) const override
    {
        const int index = QAccessibleApplication::indexOfChild(child);
        if (index >= 0 || !child)
            return index;
        // An object that is no menu casts to null, which the list never holds, so it ends as -1.
        const int at = int(OpenMenus().indexOf(qobject_cast<QMenu*>(child->object())));
        return at < 0 ? -1 : QAccessibleApplication::childCount() + at;
    }
};

// Qt tries an object's own class name first, then those of its base classes, so subclasses can
// match here too.
QAccessibleInterface* Factory(const QString& className, QObject* object)
{
    if (object && object == qApp && className == QLatin1String("QApplication"))
        return new ApplicationWithPopups;
    if (!object || !object->isWidgetType())
        return nullptr;
    auto* widget = static_cast<QWidget*>(object);
    if (className == QLatin1String("ShapedForm") || className == QLatin1String("HelpWindow"))
        return new QAccessibleWidget(widget, QAccessible::Window);
    // The name must be set before the combo's interface is first asked for, because Qt keeps the
    // interface it got then.
    if (className == QLatin1String("QComboBox") && !widget->accessibleName().isEmpty()) {
        auto* combo = static_cast<QComboBox*>(widget);
        // Its list of choices is read under the same name.
        if (combo->view() && combo->view()->accessibleName().isEmpty())
            combo->view()->setAccessibleName(combo->accessibleName());
        return new NamedComboBox(combo);
    }
    return nullptr;
}

} // namespace

void InstallAccessibility()
{
    // The static's initialiser runs once, so repeated calls register nothing more.
    static const bool installed = [] {
        QAccessible::installFactory(Factory);
        return true;
    }();
    (void)installed;
}
