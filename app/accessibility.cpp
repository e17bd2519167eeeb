/*
 * Gives screen readers the program's own account of combo boxes, tab bars, text lists, two window
 * classes and open popup menus. InstallAccessibility registers Factory, which the toolkit asks for
 * an interface by object and class name; a null answer leaves the object to other factories and
 * the toolkit's own. Tabs and rows are no QObjects, so PageTabList and TextList make PageTab and
 * ListRow by position on demand and keep them in a Parts store. Little is cached besides: names,
 * states and counts are read from the live widget at each call, and a part whose position is gone
 * reports itself invalid.
 */
#include "accessibility.h"

#include <QAbstractItemView>
#include <QAccessibleObject>
#include <QAccessibleWidget>
#include <QApplication>
#include <QComboBox>
#include <QListWidget>
#include <QMenu>
#include <QPointer>
#include <QString>
#include <QTabBar>
#include <QToolButton>
#include <QWidget>

#include <map>

namespace {

// Stands in for the toolkit's interface on combo boxes that have an accessible name: the name
// comes from the base class, the chosen text is told as the value, and the drop-down list is the
// one child.
class NamedComboBox : public QAccessibleWidget
{
public:
    explicit NamedComboBox(QComboBox* combo) : QAccessibleWidget(combo, QAccessible::ComboBox)
    {
        // Objects connected to this signal are reported as controlled by the combo box.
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
    // Compared by the object behind the interface, so it does not matter which interface instance
    // the caller holds.
    int indexOfChild(const QAccessibleInterface* child) const override
    {
        return child && child->object() == combo()->view() ? 0 : -1;
    }
    QStringList actionNames() const override
    {
        return QStringList{showMenuAction()} << QAccessibleWidget::actionNames();
    }
    // Press opens the list just as the show-menu action does; other actions, such as setting the
    // focus, stay with the base class.
    void doAction(const QString& name) override
    {
        if (name == showMenuAction() || name == pressAction())
            combo()->showPopup();
        else
            QAccessibleWidget::doAction(name);
    }
};

// The children of a view or bar that the toolkit tells of as objects of their own (a tab,
// a row): made once per place and kept by the accessibility registry, which hands them
// out under a lasting id, as screen readers expect.
template <typename Part> class Parts
{
public:
    // The parts have no QObject whose destruction would make the registry drop them, so they have
    // to be deleted here by id, together with the view's own interface.
    ~Parts()
    {
        for (const auto& [index, id] : ids)
            QAccessible::deleteAccessibleInterface(id);
    }
    // The other arguments count only when a part is first made; later calls for the same index
    // ignore them, so one store must serve one owner. A part stands for a place, not an item: when
    // tab 2 is removed, the part at 2 speaks for the tab that moved there.
    template <typename... A> QAccessibleInterface* at(int index, A&&... args) const
    {
        auto found = ids.find(index);
        // Registering hands the new part to the registry, which owns it from then on; the map
        // keeps only the id.
        if (found == ids.end())
            found = ids.emplace(index, QAccessible::registerAccessibleInterface(
                                           new Part(std::forward<A>(args)..., index)))
                        .first;
        return QAccessible::accessibleInterface(found->second);
    }
    // Finds only parts that at() has already handed out. The index may lie past the present end of
    // the view, which the callers check.
    int indexOf(const QAccessibleInterface* part) const
    {
        for (const auto& [index, id] : ids)
            if (QAccessible::accessibleInterface(id) == part)
                return index;
        return -1;
    }

private:
    // Mutable because the accessibility calls that fill it, such as child(), are const.
    mutable std::map<int, QAccessible::Id> ids;
};

// A tab of a tab bar. The toolkit's own tells the current tab as focused even while
// another control has the focus; this one is focused only while its bar is.
class PageTab : public QAccessibleInterface, public QAccessibleActionInterface
{
public:
    PageTab(QTabBar* bar, int index) : bar(bar), index(index) {}

    // The cast is needed because the result travels as a void pointer: the action base lies at
    // another address within the object than the first base, and a bare "this" would be read as
    // the wrong type.
    void* interface_cast(QAccessible::InterfaceType t) override
    {
        return t == QAccessible::ActionInterface ? static_cast<QAccessibleActionInterface*>(this)
                                                 : nullptr;
    }
    // Covers both ways a tab can vanish while a screen reader still holds its interface: the bar
    // was destroyed, or it now has fewer tabs. The methods that read the tab check this first.
    bool isValid() const override { return bar && index < bar->count(); }
    QObject* object() const override { return nullptr; }
    QWindow* window() const override { return bar ? bar->window()->windowHandle() : nullptr; }
    QAccessibleInterface* childAt(int, int) const override { return nullptr; }
    QAccessibleInterface* parent() const override
    {
        return QAccessible::queryAccessibleInterface(bar.data());
    }
    QAccessibleInterface* child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }
    QString text(QAccessible::Text t) const override
    {
        if (!isValid())
            return {};
        if (t == QAccessible::Name) {
            // A name set for accessibility wins. Otherwise the label is used without its shortcut
            // marks: "&Sounds" is read as "Sounds".
            const QString name = bar->accessibleTabName(index);
            return name.isEmpty() ? QString(bar->tabText(index)).remove(QLatin1Char('&')) : name;
        }
        if (t == QAccessible::Description)
            return bar->tabToolTip(index);
        return {};
    }
    void setText(QAccessible::Text, const QString&) override {}
    QAccessible::Role role() const override { return QAccessible::PageTab; }
    QAccessible::State state() const override
    {
        QAccessible::State s;
        // Must come first, since the lines below use the bar without a null check.
        if (!isValid()) {
            s.invalid = true;
            return s;
        }
        s.selectable = true;
        s.focusable = true;
        s.selected = index == bar->currentIndex();
        s.focused = s.selected && bar->hasFocus();
        s.disabled = !bar->isTabEnabled(index);
        s.invisible = !bar->isVisible() || !bar->isTabVisible(index);
        // The tab is visible but scrolled out of the bar when its rectangle no longer meets the
        // bar's own.
        s.offscreen = !bar->rect().intersects(bar->tabRect(index));
        return s;
    }
    QRect rect() const override
    {
        if (!isValid())
            return {};
        // The tab's rectangle is relative to the bar, while screen readers expect screen
        // positions. A tab at x 80 in a bar whose left edge is at 300 on the screen is told at
        // 380; the size stays as it is.
        const QRect r = bar->tabRect(index);
        return QRect(bar->mapToGlobal(r.topLeft()), r.size());
    }

    QStringList actionNames() const override { return {pressAction()}; }
    void doAction(const QString& name) override
    {
        if (isValid() && name == pressAction())
            bar->setCurrentIndex(index);
    }
    QStringList keyBindingsForAction(const QString&) const override { return {}; }

private:
    // Becomes null when the bar is destroyed, which is what isValid() relies on.
    QPointer<QTabBar> bar;
    int index;
};

// A tab bar: its tabs as PageTab, then its scroll buttons.
class PageTabList : public QAccessibleWidget
{
public:
    explicit PageTabList(QTabBar* bar) : QAccessibleWidget(bar, QAccessible::PageTabList) {}
    QTabBar* bar() const { return static_cast<QTabBar*>(object()); }

    // Direct children only, so a button nested inside some other widget on the bar is not counted
    // as one of its own.
    QList<QToolButton*> scrollButtons() const
    {
        return bar()->findChildren<QToolButton*>(Qt::FindDirectChildrenOnly);
    }
    // Tabs come first, then buttons: 5 tabs and 2 buttons make 7 children, with the first button
    // at 5. child() and indexOfChild() must keep to the same order.
    int childCount() const override { return bar()->count() + int(scrollButtons().size()); }
    QAccessibleInterface* child(int i) const override
    {
        if (i < 0)
            return nullptr;
        if (i < bar()->count())
            return tabs.at(i, bar());
        const QList<QToolButton*> buttons = scrollButtons();
        // From here i counts among the buttons: child 6 of a bar with 5 tabs is button 1.
        i -= bar()->count();
        return i < buttons.size() ? QAccessible::queryAccessibleInterface(buttons[i]) : nullptr;
    }
    int indexOfChild(const QAccessibleInterface* child) const override
    {
        if (!child)
            return -1;
        // A part kept from when the bar had more tabs is still found, but its old index would now
        // name a button or nothing, so it gives -1.
        if (const int tab = tabs.indexOf(child); tab >= 0)
            return tab < bar()->count() ? tab : -1;
        // A tab has no object, so the cast gives null, which is not in the list, and the result is
        // -1.
        const int button =
            int(scrollButtons().indexOf(qobject_cast<QToolButton*>(child->object())));
        return button < 0 ? -1 : bar()->count() + button;
    }
    QAccessibleInterface* focusChild() const override
    {
        return bar()->hasFocus() && bar()->currentIndex() >= 0 ? child(bar()->currentIndex())
                                                               : nullptr;
    }
    QString text(QAccessible::Text t) const override
    {
        // Read as the tab that is showing, as the toolkit's own bar is.
        if (t == QAccessible::Name && bar()->accessibleName().isEmpty() &&
            bar()->currentIndex() >= 0)
            return tabs.at(bar()->currentIndex(), bar())->text(t);
        return QAccessibleWidget::text(t);
    }

private:
    Parts<PageTab> tabs;
};

// A row of a list of texts. The toolkit's own tells the current row as focused whatever
// has the focus; this one is focused only while its list is.
class ListRow : public QAccessibleInterface, public QAccessibleActionInterface
{
public:
    // The row counterpart of PageTab: it holds a place in the list and reads the item there afresh
    // at each call.
    ListRow(QListWidget* list, int row) : list(list), row(row) {}

    void* interface_cast(QAccessible::InterfaceType t) override
    {
        return t == QAccessible::ActionInterface ? static_cast<QAccessibleActionInterface*>(this)
                                                 : nullptr;
    }
    // Keeps item(row) from being null in the methods below, which use it unchecked.
    bool isValid() const override { return list && row < list->count(); }
    QObject* object() const override { return nullptr; }
    QWindow* window() const override { return list ? list->window()->windowHandle() : nullptr; }
    QAccessibleInterface* childAt(int, int) const override { return nullptr; }
    QAccessibleInterface* parent() const override
    {
        return QAccessible::queryAccessibleInterface(list.data());
    }
    QAccessibleInterface* child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }
    QString text(QAccessible::Text t) const override
    {
        if (!isValid())
            return {};
        if (t == QAccessible::Name)
            return list->item(row)->text();
        if (t == QAccessible::Description)
            return list->item(row)->toolTip();
        return {};
    }
    void setText(QAccessible::Text, const QString&) override {}
    QAccessible::Role role() const override { return QAccessible::ListItem; }
    QAccessible::State state() const override
    {
        QAccessible::State s;
        if (!isValid()) {
            s.invalid = true;
            return s;
        }
        QListWidgetItem* item = list->item(row);
        s.selectable = true;
        s.focusable = true;
        s.selected = item->isSelected();
        // Current and selected are separate in a list: a row can be selected without being the one
        // the keyboard acts on, so focus follows the current row.
        s.focused = list->currentRow() == row && list->hasFocus();
        s.disabled = !(item->flags() & Qt::ItemIsEnabled);
        s.invisible = !list->isVisible() || item->isHidden();
        // Item rectangles are relative to the viewport, the scrolled area inside the frame, and
        // not to the list widget itself; rect() maps through the viewport for the same reason.
        s.offscreen = !list->viewport()->rect().intersects(list->visualItemRect(item));
        return s;
    }
    QRect rect() const override
    {
        if (!isValid())
            return {};
        const QRect r = list->visualItemRect(list->item(row));
        return QRect(list->viewport()->mapToGlobal(r.topLeft()), r.size());
    }

    QStringList actionNames() const override { return {pressAction()}; }
    void doAction(const QString& name) override
    {
        // Moves the current row; what becomes selected follows from the list's selection mode.
        if (isValid() && name == pressAction())
            list->setCurrentRow(row);
    }
    QStringList keyBindingsForAction(const QString&) const override { return {}; }

private:
    QPointer<QListWidget> list;
    int row;
};

// A list of texts: its rows as ListRow. (The list's own events name a row by its place,
// which for a list without hidden rows is its row.)
class TextList : public QAccessibleWidget
{
public:
    explicit TextList(QListWidget* list) : QAccessibleWidget(list, QAccessible::List) {}
    QListWidget* list() const { return static_cast<QListWidget*>(object()); }

    int childCount() const override { return list()->count(); }
    QAccessibleInterface* child(int i) const override
    {
        return i >= 0 && i < list()->count() ? rows.at(i, list()) : nullptr;
    }
    int indexOfChild(const QAccessibleInterface* child) const override
    {
        const int row = rows.indexOf(child);
        // A row never handed out arrives as -1 and passes through as -1. A row that was valid in a
        // longer list, say 4 when only 3 remain, is turned into -1.
        return row < list()->count() ? row : -1;
    }
    QAccessibleInterface* focusChild() const override
    {
        // With no current row this asks for child(-1), which the range check there answers with
        // null.
        return list()->hasFocus() ? child(list()->currentRow()) : nullptr;
    }
    QAccessibleInterface* childAt(int x, int y) const override
    {
        // itemAt() takes viewport positions, while the caller gives screen positions. A point on
        // blank space below the last row finds no item and gives null.
        const QPoint at = list()->viewport()->mapFromGlobal(QPoint(x, y));
        QListWidgetItem* item = list()->itemAt(at);
        return item ? child(list()->row(item)) : nullptr;
    }

private:
    Parts<ListRow> rows;
};

// The program's node, its open popup menus after its windows. A menu's own interface
// names the program as its parent already.
class ApplicationWithPopups : public QAccessibleApplication
{
public:
    // Built anew at each call because menus come and go. A closed menu may live on as a hidden
    // top-level widget, hence the test for being visible.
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
        // Menus are numbered after the windows, so opening one does not shift a window's index:
        // with 2 windows and 1 open menu, child 2 is the menu.
        const int windows = QAccessibleApplication::childCount();
        if (index < windows)
            return QAccessibleApplication::child(index);
        const QList<QMenu*> menus = OpenMenus();
        return index - windows < menus.size()
                   ? QAccessible::queryAccessibleInterface(menus[index - windows])
                   : nullptr;
    }
    int indexOfChild(const QAccessibleInterface* child) const override
    {
        // Windows are looked up by the base class first; only a child it does not know is sought
        // among the menus, and its place is then moved past the windows.
        const int index = QAccessibleApplication::indexOfChild(child);
        if (index >= 0 || !child)
            return index;
        const int at = int(OpenMenus().indexOf(qobject_cast<QMenu*>(child->object())));
        return at < 0 ? -1 : QAccessibleApplication::childCount() + at;
    }
};

// The toolkit asks with the object's most derived class name first, then with the names of its
// base classes until an interface comes back. A subclass of QTabBar therefore ends up here as
// "QTabBar" too, and the casts below hold because the name comes from the object's own class
// chain.
QAccessibleInterface* Factory(const QString& className, QObject* object)
{
    // The application object is no widget, so it has to be handled before the test that turns
    // non-widgets away.
    if (object && object == qApp && className == QLatin1String("QApplication"))
        return new ApplicationWithPopups;
    if (!object || !object->isWidgetType())
        return nullptr;
    auto* widget = static_cast<QWidget*>(object);
    // Matched by text: renaming either class still compiles, but its windows would then lose this
    // role without any error.
    if (className == QLatin1String("ShapedForm") || className == QLatin1String("HelpWindow"))
        return new QAccessibleWidget(widget, QAccessible::Window);
    if (className == QLatin1String("QTabBar"))
        return new PageTabList(static_cast<QTabBar*>(widget));
    if (className == QLatin1String("QListWidget"))
        return new TextList(static_cast<QListWidget*>(widget));
    // The toolkit keeps the interface it gets for an object, so the accessible name must be set
    // before the combo box is first asked about; without one it falls through to null and gets the
    // toolkit's own.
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
    // The static runs its initializer once, so repeated calls install nothing more. Objects that
    // were asked about before the first call keep the interface they already have.
    static const bool installed = [] {
        QAccessible::installFactory(Factory);
        return true;
    }();
    (void)installed;
}
