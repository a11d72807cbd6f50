// What a screen reader finds in the windows, through Qt's accessibility interfaces (the ones
// its AT-SPI bridge serves): every control's role, name, whether it takes the focus, and the
// action it offers; the descriptions that say what a look means; and the actions doing what
// a click does.

#include <QAccessible>
#include <QCheckBox>
#include <QDesktopServices>
#include <QMenu>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QTextBrowser>
#include <QtTest>
#include <map>
#include <memory>

#include "ui/AboutWindow.h"
#include "ui/BatchSession.h"
#include "ui/HelpWindow.h"
#include "ui/LinkLabel.h"
#include "ui/MainWindow.h"
#include "ui/MoreOptionsWindow.h"
#include "ui/OutlookBtn.h"
#include "ui/SizeEdit.h"

using namespace brenvik;

namespace {

// Every interface below root, root included, in tree order.
void Collect(QAccessibleInterface* root, QList<QAccessibleInterface*>& found) {
    // The parent goes in before its children, depth first, which gives the order that the lists in
    // the tests rely on. The pointers belong to Qt's accessibility cache and must not be deleted.
    found.append(root);
    for (int i = 0; i < root->childCount(); ++i) {
        // A child index may yield no interface; such a gap is skipped.
        if (QAccessibleInterface* child = root->child(i)) {
            Collect(child, found);
        }
    }
}

// The window must not be null and must have an interface, because Collect uses the root without a
// check.
QList<QAccessibleInterface*> Tree(QWidget* window) {
    QList<QAccessibleInterface*> found;
    Collect(QAccessible::queryAccessibleInterface(window), found);
    return found;
}

// The controls a user reaches: shown, and taking the focus or offering an action other
// than taking it.
bool IsControl(QAccessibleInterface* node) {
    // Hidden widgets can still be in the tree, so they are sorted out before anything else is
    // asked.
    if (node->state().invisible) {
        return false;
    }
    // Plain texts and groupings may have no action interface at all; they count as offering no
    // action.
    const QStringList actions =
        node->actionInterface() != nullptr ? node->actionInterface()->actionNames() : QStringList();
    // Either one is enough: a menu item does not take the focus but offers a press, so it counts,
    // while a progress bar has neither and does not.
    return node->state().focusable || !actions.isEmpty();
}

QString FirstAction(QAccessibleInterface* node) {
    const QStringList actions =
        node->actionInterface() != nullptr ? node->actionInterface()->actionNames() : QStringList();
    // value(0) gives an empty string for an empty list, where at(0) would not be allowed. The
    // table rows without an action compare against that empty string.
    return actions.value(0);
}

}  // namespace

// Checks the windows as a tree of accessible nodes. init builds and shows a fresh set of windows
// for each test and data row, Window turns a short name into one of them, and Named finds a
// visible node in it by its accessible name. EveryControl then checks single nodes in detail,
// while ControlsHaveDistinctNamesAndAreAllListed compares the full list of controls of each
// window; the remaining tests cover descriptions and actions.
class AccessibilityTest : public QObject {
    Q_OBJECT
  private:
    // Stands in for the user's home, so that the tests neither read nor write the real settings
    // and data folders.
    QTemporaryDir home_;
    // The main window; the help, about and further options windows and the menu are reached
    // through it, so their pointers are not kept beyond a test.
    std::unique_ptr<TForm1> form_;
    std::unique_ptr<TFormProgress> progress_;
    // The addresses that OpenUrl received, emptied by init.
    QList<QUrl> opened_;

    // The main window's context menu is shown when it is asked for.
    QWidget* Window(const QString& name) {
        if (name == "menu") {
            // The test calls this repeatedly while walking one tree, so an open menu is left as it
            // is. popup() returns at once, whereas exec() would wait for the menu to close.
            if (!form_->PopupMenuAdd->isVisible()) {
                form_->PopupMenuAdd->popup(form_->mapToGlobal(QPoint(40, 300)));
            }
            return form_->PopupMenuAdd;
        }
        // Built anew on each call, because init replaces form_ and progress_ and older pointers
        // would dangle.
        const std::map<QString, QWidget*> windows = {{"main", form_.get()},
                                                     {"help", form_->FormHelp()},
                                                     {"about", form_->FormAbout()},
                                                     {"progress", progress_.get()},
                                                     {"more", form_->FormMore()}};
        // at() throws std::out_of_range for a name that is not in the map, so a mistyped window
        // name does not pass unnoticed.
        return windows.at(name);
    }

    // Returns the first match in tree order, or nullptr when there is none. A name may occur in
    // several windows, such as "Close" in main and help, so the window has to be given too.
    QAccessibleInterface* Named(const QString& window, const QString& name) {
        for (QAccessibleInterface* node : Tree(Window(window))) {
            if (node->text(QAccessible::Name) == name && !node->state().invisible) {
                return node;
            }
        }
        return nullptr;
    }

  public slots:
    // Called by its name through the meta-object, so it must remain a slot; being public, it is
    // not run as a test.
    void OpenUrl(const QUrl& url) { opened_ << url; }

  private slots:
    // The variables are set before init creates the first main window, so that folders looked up
    // through them are in home_ from the start.
    void initTestCase() {
        QVERIFY(home_.isValid());
        const QByteArray root = home_.path().toLocal8Bit();
        qputenv("HOME", root);
        qputenv("XDG_CONFIG_HOME", root + "/config");
        qputenv("XDG_DATA_HOME", root + "/data");
        // The help page is a local file, so this one scheme is enough to keep a browser from
        // starting.
        QDesktopServices::setUrlHandler("file", this, "OpenUrl");
    }

    // The handler refers to this object and must not outlive it.
    void cleanupTestCase() { QDesktopServices::unsetUrlHandler("file"); }

    // All five windows shown at once, with every control of the main window enabled.
    void init() {
        opened_.clear();
        form_ = std::make_unique<TForm1>("AccessibilityTest", "/usr/bin/brenvik-test");
        form_->show();
        QVERIFY(QTest::qWaitForWindowExposed(form_.get()));
        // With RadioButtonSame the folder button is disabled and offers no press, as the last test
        // shows, but its row in the table expects one.
        form_->RadioButtonTarget->click();
        form_->FormHelp()->show();
        form_->FormAbout()->show();
        // This window is not reached through form_, so the test creates and owns it itself.
        progress_ = std::make_unique<TFormProgress>(form_.get());
        progress_->ShowJob(36, 120, "/pictures/Beach.JPG");
        progress_->show();
        // Two different methods: Show receives the options and the format, and the lower case
        // show() on the next line makes the window visible.
        form_->FormMore()->Show(form_->CurrentOptions(), OutputFormat::Jpeg);
        form_->FormMore()->show();
    }

    void cleanup() {
        // The progress window was constructed with a pointer to the main window, so it is
        // destroyed first, while that pointer is still valid.
        progress_.reset();
        form_.reset();
    }

    // One row for each node to check. Windows and groupings are listed as well, although they are
    // no controls: they must have a name and the right role, but take no focus and offer no
    // action.
    void EveryControl_data() {
        QTest::addColumn<QString>("window");
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("role");
        QTest::addColumn<bool>("focusable");
        QTest::addColumn<QString>("action");  // the first one offered
        // The action names are asked from Qt instead of being written out, so that they are the
        // same ones the interfaces report.
        const QString press = QAccessibleActionInterface::pressAction();
        const QString toggle = QAccessibleActionInterface::toggleAction();
        const QString focus = QAccessibleActionInterface::setFocusAction();
        // The row's tag joins window and name, such as "main: Close" and "help: Close", which
        // keeps the tags distinct although names recur between windows.
        auto row = [](const char* window, const char* name, QAccessible::Role role, bool focusable,
                      const QString& action) {
            QTest::addRow("%s: %s", window, name)
                << QString(window) << QString(name) << int(role) << focusable << action;
        };
        row("main", "Brenvik", QAccessible::Window, false, QString());
        row("main", "Resize Options", QAccessible::Grouping, false, QString());
        row("main", "Keep aspect ratio", QAccessible::CheckBox, true, toggle);
        row("main", "Pixel", QAccessible::RadioButton, true, toggle);
        row("main", "Percent", QAccessible::RadioButton, true, toggle);
        // Text fields and the slider have nothing to press; the first action they offer is taking
        // the focus.
        row("main", "Width", QAccessible::EditableText, true, focus);
        row("main", "Height", QAccessible::EditableText, true, focus);
        row("main", "Output Format", QAccessible::Grouping, false, QString());
        row("main", "JPG", QAccessible::RadioButton, true, toggle);
        row("main", "BMP", QAccessible::RadioButton, true, toggle);
        row("main", "More options...", QAccessible::Button, true, press);
        row("main", "Quality", QAccessible::Slider, true, focus);
        row("main", "Output Directory", QAccessible::Grouping, false, QString());
        row("main", "Same as source directory", QAccessible::RadioButton, true, toggle);
        row("main", "Copy to clipboard", QAccessible::RadioButton, true, toggle);
        row("main", "Specified directory", QAccessible::RadioButton, true, toggle);
        row("main", "Output folder", QAccessible::EditableText, true, focus);
        row("main", "Choose folder", QAccessible::Button, true, press);
        row("main", "Stay on Top", QAccessible::CheckBox, true, toggle);
        row("main", "Help", QAccessible::Button, true, press);
        row("main", "Close", QAccessible::Button, true, press);
        row("main", "About...", QAccessible::Button, true, press);
        row("help", "Brenvik Help", QAccessible::Dialog, false, QString());
        // The page has the role of a static text but can be focused, and this is what makes it
        // count as a control in the second table.
        row("help", "Help page", QAccessible::StaticText, true, focus);
        row("help", "Close", QAccessible::Button, true, press);
        row("about", "About...", QAccessible::Dialog, false, QString());
        row("about", "OK", QAccessible::Button, true, press);
        // The logo and the help link are announced as links, but are pressed like buttons.
        row("about", "Brenvik logo", QAccessible::Link, true, press);
        row("about", "Brenvik help page", QAccessible::Link, true, press);
        row("about", "Licence and disclaimer", QAccessible::EditableText, true, focus);
        row("progress", "Brenvik", QAccessible::Dialog, false, QString());
        // Neither focusable nor with an action, so it is checked here and is left out of the list
        // of controls.
        row("progress", "Progress", QAccessible::ProgressBar, false, QString());
        row("progress", "Cancel", QAccessible::Button, true, press);
        row("more", "More options", QAccessible::Dialog, false, QString());
        row("more", "Size", QAccessible::Grouping, false, QString());
        row("more", "Width and height as given", QAccessible::RadioButton, true, toggle);
        row("more", "Fit inside width and height", QAccessible::RadioButton, true, toggle);
        row("more", "Fill width and height, cutting the edges", QAccessible::RadioButton, true,
            toggle);
        row("more", "Never enlarge", QAccessible::CheckBox, true, toggle);
        row("more", "Output file", QAccessible::Grouping, false, QString());
        // "JPG" and "BMP" are also in the main window; the lookup by window keeps the two sets
        // apart.
        for (const char* format : {"JPG", "BMP", "PNG", "WebP", "AVIF"}) {
            row("more", format, QAccessible::RadioButton, true, toggle);
        }
        row("more", "Largest file size", QAccessible::EditableText, true, focus);
        row("more", "Name", QAccessible::EditableText, true, focus);
        row("more", "Picture", QAccessible::Grouping, false, QString());
        row("more", "Turn upright by the EXIF orientation", QAccessible::CheckBox, true, toggle);
        row("more", "Keep EXIF and XMP metadata", QAccessible::CheckBox, true, toggle);
        row("more", "Keep the picture's date", QAccessible::CheckBox, true, toggle);
        row("more", "OK", QAccessible::Button, true, press);
        row("more", "Cancel", QAccessible::Button, true, press);
        // Looking up these rows opens the menu, because Window pops it up. Its entries take no
        // focus of their own, so the press action is what makes them controls.
        row("menu", "Add pictures", QAccessible::PopupMenu, false, QString());
        row("menu", "Add files...", QAccessible::MenuItem, false, press);
        row("menu", "Add folder...", QAccessible::MenuItem, false, press);
        row("menu", "Paste files", QAccessible::MenuItem, false, press);
    }

    void EveryControl() {
        QFETCH(QString, window);
        QFETCH(QString, name);
        QFETCH(int, role);
        QFETCH(bool, focusable);
        QFETCH(QString, action);
        // The rows look up visible nodes only, so a control that exists but is hidden fails here
        // as missing.
        QAccessibleInterface* node = Named(window, name);
        QVERIFY2(node != nullptr, qPrintable(name));
        QCOMPARE(int(node->role()), role);
        // The state is a bit field, so it is converted to bool to give QCOMPARE two values of the
        // same type.
        QCOMPARE(bool(node->state().focusable), focusable);
        QCOMPARE(FirstAction(node), action);
    }

    // Nothing a user reaches goes unnamed or shares its name within its window, and every
    // one of them is in the table above.
    void ControlsHaveDistinctNamesAndAreAllListed_data() {
        // Only what IsControl accepts belongs in these lists: no windows, groupings or progress
        // bar. A new control has to be added both here, at its place in the tree, and in the table
        // above.
        QTest::addColumn<QString>("window");
        QTest::addColumn<QStringList>("listed");
        QTest::newRow("main") << "main"
                              << QStringList{"Keep aspect ratio",
                                             "Pixel",
                                             "Percent",
                                             "Width",
                                             "Height",
                                             "JPG",
                                             "BMP",
                                             "More options...",
                                             "Quality",
                                             "Same as source directory",
                                             "Copy to clipboard",
                                             "Specified directory",
                                             "Output folder",
                                             "Choose folder",
                                             "Stay on Top",
                                             "Help",
                                             "Close",
                                             "About..."};
        QTest::newRow("help") << "help" << QStringList{"Help page", "Close"};
        QTest::newRow("about") << "about"
                               << QStringList{"OK", "Brenvik logo", "Brenvik help page",
                                              "Licence and disclaimer"};
        // The progress bar and the window itself are no controls, which leaves the button alone.
        QTest::newRow("progress") << "progress" << QStringList{"Cancel"};
        QTest::newRow("more") << "more"
                              << QStringList{"Width and height as given",
                                             "Fit inside width and height",
                                             "Fill width and height, cutting the edges",
                                             "Never enlarge",
                                             "JPG",
                                             "BMP",
                                             "PNG",
                                             "WebP",
                                             "AVIF",
                                             "Largest file size",
                                             "Name",
                                             "Turn upright by the EXIF orientation",
                                             "Keep EXIF and XMP metadata",
                                             "Keep the picture's date",
                                             "OK",
                                             "Cancel"};
        QTest::newRow("menu") << "menu"
                              << QStringList{"Add files...", "Add folder...", "Paste files"};
    }

    void ControlsHaveDistinctNamesAndAreAllListed() {
        QFETCH(QString, window);
        QFETCH(QStringList, listed);
        // One comparison of the lists covers all the promises: a control without a name adds an
        // empty entry, a doubled name adds one entry too many, and an unlisted or moved control
        // changes the order or the length.
        QStringList names;
        for (QAccessibleInterface* node : Tree(Window(window))) {
            // The root is the window itself and is passed over even if it takes the focus. Qt
            // hands out the same interface for the same object, so comparing the pointers is
            // enough.
            if (node != QAccessible::queryAccessibleInterface(Window(window)) && IsControl(node)) {
                names << node->text(QAccessible::Name);
            }
        }
        QCOMPARE(names, listed);  // tree order, which is also the order of the table
    }

    // Where the look carries meaning, the description says it in words.
    void SizeFieldDescriptionsFollowTheirLook() {
        TForm1& f = *form_;
        // The interfaces are fetched once and asked again after each step; the descriptions must
        // follow the fields' present state and not the one at the time of fetching.
        QAccessibleInterface* width = QAccessible::queryAccessibleInterface(f.EditWidth);
        QAccessibleInterface* height = QAccessible::queryAccessibleInterface(f.EditHeight);
        QCOMPARE(width->text(QAccessible::Description), QString("In pixels"));
        // The first of two clicks ticks the box. The height then reads "ratio" and its description
        // says where the value comes from.
        f.CheckBoxRatio->click();  // the height becomes the placeholder
        QCOMPARE(height->text(QAccessible::Description),
                 QString("Derived from the width to keep the aspect ratio"));
        QCOMPARE(height->text(QAccessible::Value), QString("ratio"));
        f.CheckBoxRatio->click();  // the placeholder stays, on the warning background
        // The same sentence as before with an addition in brackets, since the colour that signals
        // this state cannot be heard.
        QCOMPARE(height->text(QAccessible::Description),
                 QString("Derived from the width to keep the aspect ratio (Keep aspect ratio "
                         "is not ticked)"));
        // Changing the unit changes the description of the width at once, without any new text in
        // the field.
        f.RadioButtonPercent->click();
        QCOMPARE(width->text(QAccessible::Description),
                 QString("In percent of the picture's side"));
        // Typing a number replaces the placeholder, so the height is no longer described as
        // derived but by its unit, just like the width.
        f.EditHeight->setText("50");
        QCOMPARE(height->text(QAccessible::Description),
                 QString("In percent of the picture's side"));
    }

    // The pictures are described in words: the help animation through its page, the logo
    // by its name.
    void PicturesHaveTexts() {
        QAccessibleInterface* page = Named("help", "Help page");
        // A part of the sentence is enough here, so the rest of the page's text may change without
        // breaking the test.
        QVERIFY(page->text(QAccessible::Description).contains("dragged onto the Brenvik launcher"));
        QAccessibleInterface* logo = Named("about", "Brenvik logo");
        QCOMPARE(logo->text(QAccessible::Description), QString("Opens the home page"));
    }

    // A screen reader's press does what a click does.
    void PressActionsActAsClicks() {
        TForm1& f = *form_;
        // Counts the calls of both folder pickers: 1 after the first press and 2 after the second.
        int picked = 0;
        // Takes the place of a folder dialog, which would wait for a user. The folder it returns
        // must end up in the text field.
        f.SetFolderPicker([&](QWidget*, const QString&) {
            ++picked;
            return std::optional<QString>("/picked");
        });
        Named("main", "Choose folder")
            ->actionInterface()
            ->doAction(QAccessibleActionInterface::pressAction());
        QCOMPARE(picked, 1);
        QCOMPARE(f.EditTargetDir->text(), QString("/picked"));

        f.SetAddFolderPicker([&](QWidget*, const QString&) {
            ++picked;
            // An empty optional means that no folder was chosen, so the call alone is checked and
            // no pictures are added.
            return std::optional<QString>();
        });
        // Named opens the menu if it is not showing, so that the entry is visible and can be
        // found.
        Named("menu", "Add folder...")
            ->actionInterface()
            ->doAction(QAccessibleActionInterface::pressAction());
        QCOMPARE(picked, 2);

        Named("about", "Brenvik help page")
            ->actionInterface()
            ->doAction(QAccessibleActionInterface::pressAction());
        Named("about", "Brenvik logo")
            ->actionInterface()
            ->doAction(QAccessibleActionInterface::pressAction());
        // One page for each of the two presses; a press that did nothing or opened its page twice
        // would give another number.
        QCOMPARE(opened_.size(), 2);

        // Asked from the help window, because the main window has a "Close" of its own.
        Named("help", "Close")
            ->actionInterface()
            ->doAction(QAccessibleActionInterface::pressAction());
        QVERIFY(!f.FormHelp()->isVisible());
    }

    // A disabled folder button offers no press.
    void DisabledFolderButtonOffersNoPress() {
        // Takes back the choice that init made, which had the folder button enabled.
        form_->RadioButtonSame->click();
        // Fetched straight from the widget, so that the test does not depend on the button's name.
        QAccessibleInterface* button = QAccessible::queryAccessibleInterface(form_->FolderBtn);
        // Checked first, so that the missing press is known to come with the disabled state.
        QVERIFY(button->state().disabled);
        // Asks only for the press to be gone; other actions may still be listed.
        QVERIFY(!button->actionInterface()->actionNames().contains(
            QAccessibleActionInterface::pressAction()));
    }
};

// The class is declared in a .cpp file, so the moc output is included below. The macro supplies
// main() with the application object that the widgets need.
QTEST_MAIN(AccessibilityTest)
#include "AccessibilityTest.moc"
