// Application resolution over folder trees the tests create: app bundles in
// the macOS layout and XDG desktop entries. Same normalisation, alias step,
// exact-then-containment matching, sort and depth rules for both.
#include "macapplicationresolver.h"
#include "xdgapplicationresolver.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <qcoro/qcorotask.h>

#include <unistd.h>

namespace {
// Creates the parent folders first, because QFile::open does not create them. A failed open
// records a test failure, with the path as its message, and returns from this helper.
void writeFile(const QString &path, const QByteArray &content)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    QVERIFY2(f.open(QIODevice::WriteOnly | QIODevice::Truncate), qPrintable(path));
    f.write(content);
}

// A bundle "<dir>/<folder>.app" with the given string keys in its Info.plist
// (none: no Info.plist at all).
QString makeBundle(const QString &dir, const QString &folder, const QList<QPair<QString, QString>> &keys = {},
                   const QByteArray &extraXml = {})
{
    // The bundle is the folder "<dir>/<folder>.app". Contents/MacOS is created so the folder has
    // the bundle layout even when no Info.plist is written.
    const QString bundle = QDir(dir).filePath(folder + QStringLiteral(".app"));
    QDir().mkpath(bundle + QStringLiteral("/Contents/MacOS"));
    // With neither keys nor extraXml, no Info.plist exists, and tests expect the display name to
    // fall back to the folder name.
    if (!keys.isEmpty() || !extraXml.isEmpty()) {
        QByteArray xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                         "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
                         "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n<plist version=\"1.0\">\n<dict>\n";
        // Raw extra XML goes into the top-level dict ahead of the generated key/string pairs.
        xml += extraXml;
        // Values are HTML-escaped so that characters such as & or < keep the XML well formed. Keys
        // are written as given.
        for (const auto &[k, v] : keys)
            xml += "  <key>" + k.toUtf8() + "</key>\n  <string>" + v.toHtmlEscaped().toUtf8() + "</string>\n";
        xml += "</dict>\n</plist>\n";
        writeFile(bundle + QStringLiteral("/Contents/Info.plist"), xml);
    }
    return bundle;
}

// fileName may contain subfolders, such as "kde/okular.desktop"; writeFile creates them.
QString makeEntry(const QString &dir, const QString &fileName, const QByteArray &body)
{
    const QString path = QDir(dir).filePath(fileName);
    writeFile(path, body);
    return path;
}

// Builds a minimal Type=Application group. extra is appended after the Exec line, so it must end
// with its own newline.
QByteArray entry(const QByteArray &name, const QByteArray &exec = "app", const QByteArray &extra = {})
{
    return "[Desktop Entry]\nType=Application\nName=" + name + "\nExec=" + exec + "\n" + extra;
}

// Keeps the order returned by the resolver, so list comparisons on the result also check order.
QStringList names(const QList<ResolvedMacApplication> &apps)
{
    QStringList out;
    for (const auto &a : apps)
        out << a.displayName;
    return out;
}

// A process with effective uid 0 ignores permission bits, so the test of an unreadable folder can
// only check for its absence when this is false.
bool runningAsRoot()
{
    return ::geteuid() == 0;
}
} // namespace

// Each slot builds its own folder tree inside a QTemporaryDir, which is removed when the slot
// returns.
class TestApplicationResolver : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // The rows show the rules. Text is lowercased, ".app" is removed wherever it occurs
    // ("my.application" becomes "mylication"), and punctuation, hyphens and emoji are dropped
    // without leaving a blank. Runs of blanks collapse to one. Letters of any script survive,
    // including supplementary-plane ones, which are lowercased too. An all-symbol name gives an
    // empty string.
    void normalizedName_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("expected");
        QTest::newRow("bundle name") << "Adobe Photoshop 2025.app" << "adobe photoshop 2025";
        QTest::newRow("hyphen dropped, blanks collapsed") << "adobe   photoshop-2025" << "adobe photoshop2025";
        QTest::newRow("punctuation") << "Safari!" << "safari";
        QTest::newRow("suffix anywhere") << "safari.app" << "safari";
        QTest::newRow("app inside a word") << "my.application" << "mylication";
        QTest::newRow("letters of other scripts") << "Fotobearbeitung Größe" << "fotobearbeitung größe";
        QTest::newRow("emoji dropped") << QStringLiteral("Photo\U0001F4F7shop") << "photoshop";
        QTest::newRow("supplementary letter kept") << QStringLiteral("\U00010400x") << QStringLiteral("\U00010428x");
        QTest::newRow("only symbols") << "!!!" << "";
    }
    void normalizedName()
    {
        QFETCH(QString, name);
        QFETCH(QString, expected);
        // normalizedName is static, so no resolver or folder tree is needed.
        QCOMPARE(ApplicationResolver::normalizedName(name), expected);
    }

    // --- app bundles -------------------------------------------------------

    void bundleAliasThenScan()
    {
        // The preview bundle also contains "safari" in its name, so finding the plain Safari
        // bundle for all three spellings shows the alias step wins over containment.
        QTemporaryDir root;
        const QString apps = root.filePath("Applications");
        const QString safari = makeBundle(apps, "Safari", {{"CFBundleIdentifier", "com.apple.Safari"},
                                                           {"CFBundleName", "Safari"}});
        makeBundle(apps, "Safari Technology Preview", {{"CFBundleIdentifier", "com.apple.SafariTechnologyPreview"}});
        // The first argument maps a normalised name to a bundle identifier; the second lists the
        // root folders to scan.
        const MacApplicationResolver resolver({{"safari", "com.apple.Safari"}}, {apps});
        for (const QString &name : {QStringLiteral("Safari"), QStringLiteral("safari.app"), QStringLiteral("Safari!")}) {
            const auto app = resolver.resolve(name);
            QVERIFY2(app, qPrintable(name));
            QCOMPARE(app->url, QUrl::fromLocalFile(safari));
            QCOMPARE(app->displayName, QStringLiteral("Safari"));
        }
        // identifier reads CFBundleIdentifier back from the bundle at that URL.
        QCOMPARE(resolver.identifier(QUrl::fromLocalFile(safari)), std::optional<QString>(QStringLiteral("com.apple.Safari")));
    }

    // The alias names an identifier no bundle has: the scan still finds the
    // bundle by name, and the fallback display name is the name asked for
    // only in the alias step.
    void bundleAliasMissingFallsBackToScan()
    {
        QTemporaryDir root;
        const QString apps = root.filePath("Applications");
        makeBundle(apps, "Notes");
        const MacApplicationResolver resolver({{"notes", "com.apple.Notes"}}, {apps});
        // The Notes bundle has no Info.plist, so the expected display name "Notes" comes from its
        // folder name, not from the lowercase query.
        const auto app = resolver.resolve("notes");
        QVERIFY(app);
        QCOMPARE(app->displayName, QStringLiteral("Notes"));
    }

    // No bundle normalises to exactly "photoshop", so the match comes from containment in "adobe
    // photoshop 2025". That bundle sits one folder below the root and is still found. A query
    // contained in no name gives an empty optional.
    void photoshopByContainment()
    {
        QTemporaryDir root;
        const QString apps = root.filePath("Applications");
        makeBundle(apps, "Preview");
        const QString ps = makeBundle(apps + "/Adobe Photoshop 2025", "Adobe Photoshop 2025",
                                      {{"CFBundleIdentifier", "com.adobe.Photoshop"}});
        const MacApplicationResolver resolver({}, {apps});
        const auto app = resolver.resolve("Photoshop");
        QVERIFY(app);
        QCOMPARE(app->url, QUrl::fromLocalFile(ps));
        QCOMPARE(app->displayName, QStringLiteral("Adobe Photoshop 2025"));
        QVERIFY(!resolver.resolve("Lightroom"));
    }

    // Exact matches are ordered by display name, so "Photo Booth" in the second root beats "photo
    // booth!" in the first. For identical names the bundle scanned first wins: C in the first root
    // over D in the second.
    void exactMatchSortsThenKeepsScanOrder()
    {
        QTemporaryDir root;
        const QString first = root.filePath("first");
        const QString second = root.filePath("second");
        // Both normalise to "photo booth"; "Photo Booth" sorts before "photo booth!".
        makeBundle(first, "A", {{"CFBundleDisplayName", "photo booth!"}});
        const QString sortsFirst = makeBundle(second, "B", {{"CFBundleDisplayName", "Photo Booth"}});
        // Equal names: the one scanned first.
        const QString scannedFirst = makeBundle(first, "C", {{"CFBundleDisplayName", "Chess"}});
        makeBundle(second, "D", {{"CFBundleDisplayName", "Chess"}});
        const MacApplicationResolver resolver({}, {first, second});
        QCOMPARE(resolver.resolve("photo booth")->url, QUrl::fromLocalFile(sortsFirst));
        QCOMPARE(resolver.resolve("CHESS")->url, QUrl::fromLocalFile(scannedFirst));
        // Containment uses scan order, unsorted: "photo" is in "photo booth!" first.
        QCOMPARE(resolver.resolve("photo")->displayName, QStringLiteral("photo booth!"));
    }

    // The expectations show the depth rule and the skipped folders. A bundle two folders below the
    // root is found; one three folders below is not. Folders named Contents or Frameworks and
    // names starting with a dot are not entered. A bundle inside another bundle is not listed,
    // while the outer one is, under its folder name "Outer".
    void bundleDepthAndSkippedFolders()
    {
        QTemporaryDir root;
        const QString apps = root.filePath("Applications");
        makeBundle(apps + "/a/b", "Two Deep");
        makeBundle(apps + "/a/b/c", "Three Deep");
        makeBundle(apps + "/Contents", "In Contents");
        makeBundle(apps + "/Tools/Frameworks", "In Frameworks");
        makeBundle(apps + "/.hidden", "Hidden Folder App");
        makeBundle(apps, ".Dot");
        makeBundle(apps + "/Outer.app/Contents/Applications", "Nested");
        const MacApplicationResolver resolver({}, {apps});
        const QStringList found = names(resolver.installedApplications());
        QCOMPARE(found, (QStringList{"Outer", "Two Deep"}));
        QVERIFY(!resolver.resolve("Three Deep"));
    }

    // CFBundleDisplayName beats CFBundleName whatever their order in the file. A value that is not
    // a string counts as absent, and only keys of the top-level dict are read. Every unusable
    // Info.plist, whether missing, malformed, binary or built on nested entities, leaves the
    // folder name "Folder".
    void bundleInfoDictionary_data()
    {
        QTest::addColumn<QByteArray>("plist"); // empty: no Info.plist
        QTest::addColumn<QString>("expected");
        const QByteArray head = "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict>";
        const QByteArray tail = "</dict></plist>";
        QTest::newRow("display name first") << head + "<key>CFBundleName</key><string>Short</string>"
                                                      "<key>CFBundleDisplayName</key><string>Long Name</string>" + tail
                                            << "Long Name";
        QTest::newRow("bundle name") << head + "<key>CFBundleName</key><string>Short</string>" + tail << "Short";
        QTest::newRow("non-string is absent") << head + "<key>CFBundleDisplayName</key><integer>4</integer>"
                                                        "<key>CFBundleName</key><string>Short</string>" + tail
                                              << "Short";
        QTest::newRow("nested dict not top level")
            << head + "<key>Inner</key><dict><key>CFBundleName</key><string>Nope</string></dict>" + tail << "Folder";
        QTest::newRow("no keys") << head + tail << "Folder";
        QTest::newRow("no Info.plist") << QByteArray() << "Folder";
        QTest::newRow("malformed xml") << QByteArray("<plist><dict><key>CFBundleName</key><string>X") << "Folder";
        QTest::newRow("binary plist") << QByteArray("bplist00\xd1\x01\x02", 11) << "Folder";
        // Each entity level repeats the one below ten times (a is 10 characters, b 100, c 1000, d
        // 10000, e 100000), so the four &e; references would expand to 400000 characters. The
        // expected name is still the folder name.
        QTest::newRow("entity bomb") << QByteArray("<?xml version=\"1.0\"?><!DOCTYPE p [<!ENTITY a \"aaaaaaaaaa\">"
                                                   "<!ENTITY b \"&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;\">"
                                                   "<!ENTITY c \"&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;\">"
                                                   "<!ENTITY d \"&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;\">"
                                                   "<!ENTITY e \"&d;&d;&d;&d;&d;&d;&d;&d;&d;&d;\">]>"
                                                   "<plist><dict><key>CFBundleName</key><string>&e;&e;&e;&e;</string>"
                                                   "</dict></plist>")
                                     << "Folder";
    }
    void bundleInfoDictionary()
    {
        QFETCH(QByteArray, plist);
        QFETCH(QString, expected);
        QTemporaryDir root;
        // makeBundle is called without keys, so it writes no Info.plist; the row's bytes are
        // written as-is below.
        const QString bundle = makeBundle(root.path(), "Folder");
        if (!plist.isEmpty())
            writeFile(bundle + "/Contents/Info.plist", plist);
        const MacApplicationResolver resolver({}, {root.path()});
        const auto apps = resolver.installedApplications();
        // An unreadable or absent Info.plist still leaves exactly one listed bundle.
        QCOMPARE(apps.size(), 1);
        QCOMPARE(apps.first().displayName, expected);
    }

    // "Kept" can be reached from the apps root, from the Suite root, and through the loop and self
    // links. Counting it once shows that duplicates across roots and links collapse and that the
    // link cycles end.
    void bundleSymlinkLoopAndUnreadableFolder()
    {
        QTemporaryDir root;
        const QString apps = root.filePath("Applications");
        makeBundle(apps + "/Suite", "Kept");
        QVERIFY(QFile::link(apps, apps + "/Suite/loop"));
        QVERIFY(QFile::link(apps + "/Suite", apps + "/Suite/self"));
        const QString locked = apps + "/Locked";
        makeBundle(locked, "Behind Lock");
        // Clearing every permission bit makes the Locked folder unreadable for a non-root user.
        QVERIFY(QFile::setPermissions(locked, QFileDevice::Permissions()));
        const MacApplicationResolver resolver({}, {apps, apps + "/Suite", root.filePath("missing")});
        const QStringList found = names(resolver.installedApplications());
        // Permissions are restored before any assertion, so a failing QCOMPARE, which returns
        // early, still leaves QTemporaryDir able to delete the folder.
        QFile::setPermissions(locked, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        QCOMPARE(found.count("Kept"), 1);
        if (!runningAsRoot())
            QVERIFY(!found.contains("Behind Lock"));
    }

    // The launch is "/usr/bin/open -a <bundle>" as a separate program and argument list, so the
    // blanks in the bundle name stay inside one argument. A bundle that does not exist yields a
    // QString error instead.
    void bundleLaunchIsAnArgumentList()
    {
        QTemporaryDir root;
        const QString bundle = makeBundle(root.path(), "Adobe Photoshop 2025");
        const MacApplicationResolver resolver({}, {root.path()});
        const auto launch = resolver.launchCommand(QUrl::fromLocalFile(bundle));
        QVERIFY(std::holds_alternative<ApplicationLaunchCommand>(launch));
        QCOMPARE(std::get<ApplicationLaunchCommand>(launch),
                 (ApplicationLaunchCommand{"/usr/bin/open", {"-a", bundle}}));
        QVERIFY(std::holds_alternative<QString>(resolver.launchCommand(QUrl::fromLocalFile(root.filePath("Gone.app")))));
    }

    // --- XDG desktop entries -----------------------------------------------

    void xdgEntriesAndOddFields()
    {
        // The user folder is listed before the system folder, and the same file name there shadows
        // the system entry. The expected list shows the rules. A missing or empty Name falls back
        // to the file's base name. Hidden=true and Type=Link entries are left out, and so are
        // non-.desktop files and folders named *.desktop. Entries in subfolders are found. In
        // odd.desktop, lines outside [Desktop Entry] are ignored, along with keyless lines, other
        // groups and action groups. Blanks around key and value are trimmed, the first Name wins,
        // and a missing Type line is accepted.
        QTemporaryDir root;
        const QString user = root.filePath("home/applications");
        const QString system = root.filePath("usr/applications");
        makeEntry(user, "gimp.desktop", entry("GNU Image Manipulation Program", "gimp %U"));
        makeEntry(system, "gimp.desktop", entry("Shadowed GIMP"));
        makeEntry(system, "noname.desktop", "[Desktop Entry]\nType=Application\nExec=noname\n");
        makeEntry(system, "emptyname.desktop", entry(""));
        makeEntry(system, "deleted.desktop", entry("Deleted App", "x", "Hidden=true\n"));
        makeEntry(system, "link.desktop", "[Desktop Entry]\nType=Link\nName=A Link\nURL=https://example.com\n");
        makeEntry(system, "odd.desktop",
                  "garbage line\n# comment\n[Other]\nName=Wrong Group\n[Desktop Entry]\n=novalue\n"
                  "Name = Odd Spacing \nName=Second Name\n[Desktop Action new]\nName=Action Name\n");
        makeEntry(system, "kde/okular.desktop", entry("Okular"));
        makeEntry(system, "not-an-entry.txt", entry("Text File"));
        QDir().mkpath(system + "/folder.desktop");
        const XdgApplicationResolver resolver({}, {user, system});
        QCOMPARE(names(resolver.installedApplications()),
                 (QStringList{"GNU Image Manipulation Program", "emptyname", "Okular", "noname", "Odd Spacing"}));
        // The identifier of an entry in a subfolder joins its relative path with "-" and drops
        // ".desktop".
        QCOMPARE(resolver.identifier(QUrl::fromLocalFile(system + "/kde/okular.desktop")),
                 std::optional<QString>(QStringLiteral("kde-okular")));
    }

    // Here the alias value is a desktop-file ID without ".desktop", and "Calculator!" normalises
    // to the alias key "calculator".
    void xdgAliasByDesktopFileID()
    {
        QTemporaryDir root;
        const QString dir = root.filePath("applications");
        const QString path = makeEntry(dir, "org.gnome.Calculator.desktop", entry("Calculator"));
        const XdgApplicationResolver resolver({{"calculator", "org.gnome.Calculator"}}, {dir});
        const auto app = resolver.resolve("Calculator!");
        QVERIFY(app);
        QCOMPARE(app->url, QUrl::fromLocalFile(path));
        // An ID that climbs out of the search folders gives no URL.
        QVERIFY(!resolver.urlForIdentifier("../etc/passwd"));
    }

    void xdgPhotoshopAndDepth()
    {
        QTemporaryDir root;
        const QString dir = root.filePath("applications");
        makeEntry(dir, "wine/Programs/Adobe/photoshop.desktop", entry("Too Deep Photoshop"));
        // Each "\\\\\\\\" in the C++ literal is four backslashes in the file. The desktop-entry
        // string escape halves them, and Exec quoting halves them again, leaving the single
        // backslash in the expected argument. The entry two folders deep is found; the one three
        // deep is not.
        const QString ps = makeEntry(dir, "wine/Programs/adobe-photoshop-2025.desktop",
                                     entry("Adobe Photoshop 2025", "wine \"C:\\\\\\\\Program Files\\\\\\\\Photoshop.exe\""));
        const XdgApplicationResolver resolver({}, {dir});
        const auto app = resolver.resolve("Adobe Photoshop");
        QVERIFY(app);
        QCOMPARE(app->url, QUrl::fromLocalFile(ps));
        QVERIFY(!resolver.resolve("Too Deep"));
        const auto launch = resolver.launchCommand(app->url);
        QVERIFY(std::holds_alternative<ApplicationLaunchCommand>(launch));
        QCOMPARE(std::get<ApplicationLaunchCommand>(launch),
                 (ApplicationLaunchCommand{"wine", {"C:\\Program Files\\Photoshop.exe"}}));
    }

    // Expected values are built by execCommand with Name "Adobe Photoshop", Icon "ps-icon" and
    // entry path "/apps/ps.desktop". File and URL codes, %d, %m and unknown codes disappear, even
    // in the middle of a word, as "x%zy" becomes "xy". %c inserts the name inline. %i becomes the
    // two arguments "--icon" and the icon, %k becomes the entry path, and %% becomes %. Words are
    // split without any shell: $(, ;, | and ~ stay literal text. An unterminated quote or an empty
    // program gives an error.
    void xdgExecFieldCodes_data()
    {
        QTest::addColumn<QString>("exec");
        QTest::addColumn<QStringList>("expected"); // program then arguments; empty: error
        QTest::newRow("file codes vanish") << "gimp-2.10 %U" << QStringList{"gimp-2.10"};
        QTest::newRow("quoted program") << "\"/opt/My App/bin/app\" --flag %f"
                                        << QStringList{"/opt/My App/bin/app", "--flag"};
        QTest::newRow("name inline") << "app --title=%c" << QStringList{"app", "--title=Adobe Photoshop"};
        QTest::newRow("icon pair") << "app %i" << QStringList{"app", "--icon", "ps-icon"};
        QTest::newRow("entry path") << "app %k" << QStringList{"app", "/apps/ps.desktop"};
        QTest::newRow("percent") << "app 100%%" << QStringList{"app", "100%"};
        QTest::newRow("deprecated and unknown vanish") << "app %d %m x%zy" << QStringList{"app", "xy"};
        QTest::newRow("no shell") << "app $(touch /tmp/x) ; rm -rf ~ | cat"
                                  << QStringList{"app", "$(touch", "/tmp/x)", ";", "rm", "-rf", "~", "|", "cat"};
        // Inside double quotes, a backslash before a quote, $, backquote or backslash is removed.
        // Before any other character it is kept, as the "C:\Temp" row shows.
        QTest::newRow("escaped quote") << "app \"say \\\"hi\\\" \\$HOME\"" << QStringList{"app", "say \"hi\" $HOME"};
        QTest::newRow("tabs and runs of blanks") << "app\t  a   b" << QStringList{"app", "a", "b"};
        QTest::newRow("unterminated quote") << "app \"oops" << QStringList{};
        QTest::newRow("only a field code") << "%U" << QStringList{};
        QTest::newRow("empty program") << "\"\" arg" << QStringList{};
        // Backslash-escaped blanks, as Wine writes its entries (string escapes
        // already undone): one argument, not three.
        QTest::newRow("wine entry")
            << R"(env WINEPREFIX="/home/u/.wine" wine C:\\ProgramData\\Microsoft\\Windows\\Start\ Menu\\Programs\\Adobe\ Photoshop\ 2025.lnk)"
            << QStringList{"env", "WINEPREFIX=/home/u/.wine", "wine",
                           R"(C:\ProgramData\Microsoft\Windows\Start Menu\Programs\Adobe Photoshop 2025.lnk)"};
        QTest::newRow("single quotes") << "app 'a b' '$HOME \"x\"'" << QStringList{"app", "a b", "$HOME \"x\""};
        // Inside double quotes %f is plain text, yet %% still becomes a single %.
        QTest::newRow("codes inside quotes are text") << "app \"100%%\" \"%f\"" << QStringList{"app", "100%", "%f"};
        QTest::newRow("other backslash in quotes kept") << R"(app "C:\Temp")" << QStringList{"app", R"(C:\Temp)"};
        QTest::newRow("trailing backslash") << R"(app a\)" << QStringList{"app", R"(a\)"};
        QTest::newRow("name alone") << "app %c" << QStringList{"app", "Adobe Photoshop"};
        // A backslash outside quotes makes the next character literal, so "\%f" is the text %f
        // rather than a field code. A trailing backslash with nothing after it stays.
        QTest::newRow("escaped percent is no code") << R"(app \%f)" << QStringList{"app", "%f"};
        QTest::newRow("unterminated single quote") << "app 'oops" << QStringList{};
    }
    void xdgExecFieldCodes()
    {
        QFETCH(QString, exec);
        QFETCH(QStringList, expected);
        // Only Name and Icon are supplied; they feed %c and %i. The path argument feeds %k.
        const QHash<QString, QString> fields = {{"Name", "Adobe Photoshop"}, {"Icon", "ps-icon"}};
        const auto result = XdgApplicationResolver::execCommand(exec, fields, "/apps/ps.desktop");
        // An empty expected list stands for an error, which must carry a non-empty message.
        if (expected.isEmpty()) {
            QVERIFY(std::holds_alternative<QString>(result));
            QVERIFY(!std::get<QString>(result).isEmpty());
            return;
        }
        QVERIFY(std::holds_alternative<ApplicationLaunchCommand>(result));
        const auto &launch = std::get<ApplicationLaunchCommand>(result);
        // Program and arguments are joined into one list, so the program's position is checked
        // too.
        QCOMPARE(QStringList{launch.program} + launch.arguments, expected);
    }

    // A Wine desktop entry, exactly as Wine writes it, reaches the program in
    // one piece and in the entry's working folder.
    void xdgWineEntryLaunchesInOnePiece()
    {
        QTemporaryDir root;
        const QString dir = root.filePath("applications");
        const QString record = root.filePath("record");
        const QString folder = root.filePath("prefix/drive_c/ProgramData");
        QVERIFY(QDir().mkpath(folder));
        const QString wine = root.filePath("fake-wine");
        // The fake wine writes its working folder, then WINEPREFIX, then each argument on its own
        // line, so the test can see how the arguments were split.
        writeFile(wine, "#!/bin/sh\n{ pwd; printf '%s\\n' \"$WINEPREFIX\" \"$@\"; } > '" + record.toUtf8() + "'\n");
        QVERIFY(QFile::setPermissions(wine, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner));
        const QByteArray exec = "env WINEPREFIX=\"" + root.filePath("prefix").toUtf8() + "\" " + wine.toUtf8()
            + R"( C:\\\\ProgramData\\\\Microsoft\\\\Windows\\\\Start\\ Menu\\\\Programs\\\\Adobe\\ Photoshop\\ 2025.lnk)";
        makeEntry(dir, "wine/Programs/Adobe Photoshop 2025.desktop",
                  entry("Adobe Photoshop 2025", exec, "Path=" + folder.toUtf8() + "\nIcon=5A1B_Photoshop.0\n"));
        const XdgApplicationResolver resolver({}, {dir});
        const auto app = resolver.resolve("Photoshop");
        QVERIFY(app);
        const auto launch = resolver.launchCommand(app->url);
        QVERIFY(std::holds_alternative<ApplicationLaunchCommand>(launch));
        // The Path key becomes the command's working folder.
        QCOMPARE(std::get<ApplicationLaunchCommand>(launch).workingDirectory, folder);

        LinuxDesktop desktop;
        // An empty optional from launch means the process started. QTRY_VERIFY then polls, because
        // the script runs asynchronously and writes its record later.
        QCOMPARE(QCoro::waitFor(desktop.launch(std::get<ApplicationLaunchCommand>(launch))), std::optional<QString>());
        QTRY_VERIFY(QFileInfo(record).size() > 0);
        QFile f(record);
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QStringList lines = QString::fromUtf8(f.readAll()).split(u'\n', Qt::SkipEmptyParts);
        // The expected working folder is canonicalised to match what pwd reports in the started
        // process.
        QCOMPARE(lines, (QStringList{QDir(folder).canonicalPath(), root.filePath("prefix"),
                                     R"(C:\ProgramData\Microsoft\Windows\Start Menu\Programs\Adobe Photoshop 2025.lnk)"}));
    }

    void xdgUnlaunchableEntries()
    {
        QTemporaryDir root;
        const QString dir = root.filePath("applications");
        // This entry has no Exec key, so launchCommand must return an error string.
        const QString noExec = makeEntry(dir, "noexec.desktop", "[Desktop Entry]\nName=Photoshop Viewer\n");
        const QString huge = makeEntry(dir, "huge-photoshop.desktop",
                                       entry("X", "x", QByteArray(XdgApplicationResolver::maxDesktopEntryBytes + 10, 'a')));
        const XdgApplicationResolver resolver({}, {dir});
        QVERIFY(std::holds_alternative<QString>(resolver.launchCommand(QUrl::fromLocalFile(noExec))));
        // Too large to read: listed under its file name, not started.
        QVERIFY(names(resolver.installedApplications()).contains("huge-photoshop"));
        QVERIFY(std::holds_alternative<QString>(resolver.launchCommand(QUrl::fromLocalFile(huge))));
    }

    // Each entry sits five folders below the root (d<i>/e/f/g/h), beyond the depth limit, and
    // d0/loop links back to the root. The scan must end and find nothing.
    void xdgDeepWideTreeFinishes()
    {
        QTemporaryDir root;
        const QString dir = root.filePath("applications");
        for (int i = 0; i < 30; ++i)
            makeEntry(dir + QStringLiteral("/d%1/e/f/g/h").arg(i), "deep.desktop", entry("Deep"));
        QVERIFY(QFile::link(dir, dir + "/d0/loop"));
        const XdgApplicationResolver resolver({}, {dir});
        QVERIFY(names(resolver.installedApplications()).isEmpty());
        QVERIFY(!resolver.resolve("deep"));
    }

    // "!!!" normalises to an empty string, as does "". Even though an empty string is contained in
    // every name, neither query may match.
    void emptyQueryFindsNothing()
    {
        QTemporaryDir root;
        makeEntry(root.path(), "a.desktop", entry("Anything"));
        const XdgApplicationResolver resolver({}, {root.path()});
        QVERIFY(!resolver.resolve("!!!"));
        QVERIFY(!resolver.resolve(""));
    }
};

// Creates a QCoreApplication without GUI, which supplies the event loop that QCoro::waitFor and
// QTRY_VERIFY need.
QTEST_GUILESS_MAIN(TestApplicationResolver)
#include "tst_applicationresolver.moc"
