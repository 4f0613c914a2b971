// Problem reports: the report text, the file in two time zones, the box's
// stack filter, the error ID, and what each answer of the box does.
#include "app_shell/app.h"
#include "app_shell/app_info.h"
#include "app_shell/problem_report.h"
#include "app_shell/system_report.h"
#include "app_shell/vendor_mail.h"
#include "common/fixture.h"
#include "app_shell/fixed_system_lines.h"
#include "native/exceptions.h"
#include "native/native_path.h"
#include "native/system_log.h"
#include "utilities/app_info.h"

#include <QDir>
#include <QWidget>
#include <QFile>
#include <QUrl>
#include <gtest/gtest.h>

#include <cstdio>
#include <ctime>
#include <filesystem>
#include <sys/stat.h>

using namespace TAV2020;

namespace {

// Mixes frames the filter drops (the exception constructor, Qt and libc frames, notify, main,
// _start) with one it keeps, so filterStack leaves the exception line and mainWindow::setFile
// only.
native::ExceptionRecord sample()
{
    native::ExceptionRecord e;
    e.typeName = "native::NilObjectException";
    e.errorNumber = 0;
    e.message = "Nil object";
    e.stack = QStringList{"native::RuntimeException::RuntimeException(QString const&, long long, QString const&)",
                          "mainWindow::setFile(QString const&)",
                          "libQt6Core.so.6: QObject::event(QEvent*)",
                          "ApplicationObject::notify(QObject*, QEvent*)",
                          "main",
                          "libc.so.6+0x271ca",
                          "_start"};
    return e;
}

// Sets TZ for the life of the object.
class ScopedZone {
public:
    // Saves both whether TZ was set and its value so the destructor can restore either case; tzset
    // makes the C library re-read TZ, so local times follow the zone at once.
    explicit ScopedZone(const char *zone) : m_old(qgetenv("TZ")), m_had(qEnvironmentVariableIsSet("TZ"))
    {
        qputenv("TZ", zone);
        tzset();
    }
    ~ScopedZone()
    {
        // Restores the variable's absence rather than leaving it set to an empty value.
        if (m_had)
            qputenv("TZ", m_old);
        else
            qunsetenv("TZ");
        tzset();
    }

private:
    QByteArray m_old;
    bool m_had;
};

// Fixed system lines, a fixed clock, a scratch report folder and a box that
// answers as told; everything restored afterwards.
struct ReportFixture {
    tmtest::FixedSystemLines lines;
    tmtest::ScratchDir scratch;
    // Declared after scratch, so the scratch directory exists when this initialiser runs.
    QString folder = QString::fromStdString(scratch / "state/DiagnosticReports");
    // Every dialog the presenter was given; answer is what it returns to each.
    QList<ProblemDialog> shown;
    ProblemAnswer answer = ProblemAnswer::cancel;
    // URLs handed to the mail opener, which reports success by returning true.
    QStringList mails;
    QStringList log;

    ReportFixture()
    {
        // A fixed clock makes the file name and header stamp predictable.
        setProblemReportClock([] { return QDateTime::fromSecsSinceEpoch(1'797'206'400); });
        setProblemReportFolder([this] { return folder; });
        setProblemReportExecutableName([] { return QStringLiteral("tallowmere"); });
        setProblemDialogPresenter([this](const ProblemDialog &d) {
            shown << d;
            return answer;
        });
        setMailOpener([this](const QString &url) {
            mails << url;
            return true;
        });
        native::setLogObserver([this](const QString &line) { log << line; });
    }
    // Clears every hook set in the constructor, in reverse order.
    ~ReportFixture()
    {
        native::setLogObserver(nullptr);
        setMailOpener(nullptr);
        setProblemDialogPresenter(nullptr);
        setProblemReportExecutableName(nullptr);
        setProblemReportFolder(nullptr);
        setProblemReportClock(nullptr);
    }
    // Files only, so a test sees the reports and no subfolders.
    QStringList files() const { return QDir(folder).entryList(QDir::Files); }
    QString contents(const QString &name) const
    {
        QFile f(folder + "/" + name);
        // The open is unchecked: a missing file yields an empty string.
        f.open(QIODevice::ReadOnly);
        return QString::fromUtf8(f.readAll());
    }
};

// 58 slashes, the rule above and below each report header.
const QString kSlashes(58, '/');

} // namespace

// Text is "type: number", then " reason:" and " message:" parts only when non-empty, a newline,
// then the stack joined by newlines with none after it; e.g. no stack gives "std::out_of_range:
// -3\n".
TEST(ProblemReport, ReportTextFirstLineAndStack)
{
    native::ExceptionRecord e;
    e.typeName = "std::out_of_range";
    e.errorNumber = -3;
    EXPECT_EQ(reportText(e), "std::out_of_range: -3\n");
    e.reason = "x";
    e.message = "y";
    e.stack = QStringList{"a()", "b()"};
    EXPECT_EQ(reportText(e), "std::out_of_range: -3 reason:x message:y\na()\nb()");
    e.reason.clear();
    EXPECT_EQ(reportText(e), "std::out_of_range: -3 message:y\na()\nb()");
}

// One instant in three zones: name and header use local time and the offset in whole hours, e.g.
// nine hours later in Tokyo and five earlier in New York.
TEST(ProblemReport, FileContentsInTwoTimeZones)
{
    const QString text = reportText(sample());
    const struct {
        const char *zone;
        const char *stamp;
        const char *offset;
        const char *name;
    } cases[] = {
        {"Asia/Tokyo", "2026-12-14 09:00:00", "+9", "tallowmere_2026-12-14 09-00-00_host.error"},
        {"UTC", "2026-12-14 00:00:00", "+0", "tallowmere_2026-12-14 00-00-00_host.error"},
        {"America/New_York", "2026-12-13 19:00:00", "-5", "tallowmere_2026-12-13 19-00-00_host.error"},
    };
    for (const auto &c : cases) {
        ScopedZone zone(c.zone);
        const QDateTime moment = QDateTime::fromSecsSinceEpoch(1'797'206'400);
        // Name: executable, "_", local stamp with dashes for colons, "_", host, ".error".
        EXPECT_EQ(reportFileName("tallowmere", moment, "host"), c.name);
        // Layout: rule, header, rule, blank line, report text, blank line, then the app, OS and
        // hardware lines, each ending in a newline.
        EXPECT_EQ(reportFileContents(text, moment, "APP", "OS", "HW"),
                  kSlashes + "\n/// Error Report written @ " + c.stamp + " (" + c.offset + ")\n" +
                      kSlashes + "\n\n" + text + "\n\nAPP\nOS\nHW\n")
            << c.zone;
    }
    // An empty stack: the exception line, then two empty lines.
    native::ExceptionRecord bare;
    bare.typeName = "T";
    // reportText(bare) is "T: 0\n", and the two newlines after the text make three in a row before
    // "A".
    EXPECT_TRUE(reportFileContents(reportText(bare), QDateTime::currentDateTime(), "A", "O", "H")
                    .endsWith("\n\nT: 0\n\n\nA\nO\nH\n"));
}

TEST(ProblemReport, FileNameIsSafeAndShort)
{
    const QDateTime moment = QDateTime::fromSecsSinceEpoch(0);
    // In the host part "/" and the control character each become "-" and the apostrophe stays.
    const QString name = reportFileName("tallowmere", moment, "Ann's/Box\x01");
    EXPECT_TRUE(name.endsWith("_Ann's-Box-.error")) << name.toStdString();
    // 300 two-byte characters must be cut to fit 255 UTF-8 bytes while keeping whole characters
    // and the ".error" suffix.
    const QString longName = reportFileName("tallowmere", moment, QString(300, QChar(0x00E9)));
    EXPECT_LE(longName.toUtf8().size(), 255);
    EXPECT_TRUE(longName.endsWith(QChar(0x00E9) + QString(".error")));
}

// Matches are exact in places: "main" and "RuntimeRun" drop only as whole lines, yet "
// RuntimeRaiseException" drops despite leading spaces; library frames, the exception constructors,
// notify and std::function thunks drop, while the program's functions, lambdas named inside Qt
// slot templates and the exception line stay.
TEST(ProblemReport, StackFilterTable)
{
    const struct {
        const char *line;
        bool dropped;
    } cases[] = {
        {"  RuntimeRaiseException", true},
        {"RaiseNilObjectException\r", true},
        {"   ", true},
        {"VornFramework.dylib 0x1", true},
        {"Vornclass.Dictionary.Value", true},
        {"_main", true},
        {"-[NSApplication run]", true},
        {"RuntimeRun", true},
        {" RuntimeRun", false},
        {"main", true},
        {"main ", false},
        {"start", true},
        {"Application._CallFunctionWithExceptionHandling%%o<Application>p", true},
        {"+[NSObject load]", false},
        // This program's frames.
        {"native::captureStack(int)", true},
        {"native::RuntimeException::RuntimeException(QString const&, long long, QString const&)", true},
        {"native::NilObjectException::NilObjectException(QString const&)", true},
        {"IOException::IOException()", true},
        {"libQt6Core.so.6: QCoreApplication::exec()", true},
        {"libc.so.6+0x271ca", true},
        {"ld-linux-x86-64.so.2+0x1f00", true},
        {"std::_Function_handler<void (), App::Event_Open()::{lambda()#1}>::_M_invoke(std::_Any_data const&)", true},
        // Qt's templates in the program keep the names of the handlers they call.
        {"QtPrivate::QFunctorSlotObject<main::{lambda()#1}, 0, QtPrivate::List<>, void>::impl(int, "
         "QtPrivate::QSlotObjectBase*, QObject*, void**, bool*)", false},
        {"main::{lambda()#1}::operator()() const", false},
        {"ApplicationObject::notify(QObject*, QEvent*)", true},
        {"App::Event_Open()", false},
        {"mainWindow::setFile(QString const&)", false},
        {"tallowmere+0x3f21a", false},
        {"native::pathBytes(QString const&)", false},
        {"native::RuntimeException::message() const", false},
        {"native::NilObjectException: 0 message:Nil object", false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(stackLineDropped(c.line), c.dropped) << c.line;

    EXPECT_EQ(filterStack(reportText(sample())),
              "native::NilObjectException: 0 message:Nil object\nmainWindow::setFile(QString const&)");
}

// The ID is 32 characters, the same for the same text, and taken from the text as given, so the
// filtered text gets another ID.
TEST(ProblemReport, ErrorIdIsTheMd5OfTheUnfilteredText)
{
    EXPECT_EQ(errorID(""), "d41d8cd98f00b204e9800998ecf8427e");
    EXPECT_EQ(errorID("abc"), "900150983cd24fb0d6963f7d28e17f72");
    const QString text = reportText(sample());
    EXPECT_EQ(errorID(text), errorID(text));
    EXPECT_EQ(errorID(text).size(), 32);
    EXPECT_NE(errorID(text), errorID(filterStack(text)));
}

TEST(ProblemReport, WritesTheFileAndShowsTheFilteredBox)
{
    // A zone other than UTC, so the stamp in the name is shown to be local.
    ScopedZone zone("Asia/Tokyo");
    ReportFixture f;
    reportVornException(sample(), "Zembrolix", "support@zembrolix.com");

    // Built from the fixture's clock and the real host name, as reportVornException builds it.
    const QString name = reportFileName("tallowmere", QDateTime::fromSecsSinceEpoch(1'797'206'400),
                                        infoComputerName());
    EXPECT_TRUE(name.startsWith("tallowmere_2026-12-14 09-00-00_")) << name.toStdString();
    ASSERT_EQ(f.files(), QStringList{name});
    const QString file = f.contents(f.files().first());
    // The app, OS and hardware lines are the fixed ones the fixture supplies.
    EXPECT_EQ(file, reportFileContents(reportText(sample()),
                                       QDateTime::fromSecsSinceEpoch(1'797'206'400), "",
                                       "Debian GNU/Linux 12, 5 min, x86_64, English", " @ , , "));
    EXPECT_TRUE(file.contains("/// Error Report written @ 2026-12-14 09:00:00 (+9)\n"));
    // The report folder must not be readable by group or others.
    EXPECT_EQ(QFileInfo(f.folder).permissions() & (QFile::ReadGroup | QFile::ReadOther), 0);
    EXPECT_TRUE(f.log.contains("TAV2020.reportVornException writing report data to " + f.folder + "/" + f.files().first()));

    ASSERT_EQ(f.shown.size(), 1);
    EXPECT_EQ(f.shown[0].message,
              infoLocalizedAppName() +
                  " has encountered a problem, please click the \"Report Error\" button to send "
                  "this error to Zembrolix.");
    // The box shows the filtered text, a blank line, the version line and the OS version.
    EXPECT_EQ(f.shown[0].explanation,
              "native::NilObjectException: 0 message:Nil object\nmainWindow::setFile(QString const&)"
              "\n\n2.0 (16)\n" + infoOSVersion());
    // Cancel, the fixture's default answer, sends no mail.
    EXPECT_TRUE(f.mails.isEmpty()); // Cancel

    // A second report within the same second goes into the same file.
    reportVornException(sample(), "Zembrolix", "support@zembrolix.com");
    ASSERT_EQ(f.files().size(), 1);
    EXPECT_EQ(f.contents(f.files().first()), file + file);
}

TEST(ProblemReport, ReportErrorMailsTheReportWithItsId)
{
    ReportFixture f;
    f.answer = ProblemAnswer::reportError;
    reportVornException(sample(), "Zembrolix", "support@zembrolix.com");
    ASSERT_EQ(f.mails.size(), 1);
    const QString url = f.mails[0];
    EXPECT_TRUE(url.startsWith("mailto:support@zembrolix.com?subject=")) << url.toStdString();
    // The subject runs from "?subject=" to the next "&"; the body is all after "&body=", both
    // percent-encoded.
    const QString subject = QUrl::fromPercentEncoding(url.section("?subject=", 1).section('&', 0, 0).toLatin1());
    EXPECT_TRUE(subject.startsWith(infoLocalizedAppName() + " Error Report [")) << subject.toStdString();
    const QString body = QUrl::fromPercentEncoding(url.section("&body=", 1).toLatin1());
    const QString text = reportText(sample());
    // The body carries the ID of the unfiltered text, then the whole trimmed text, not the box's
    // filtered one.
    EXPECT_EQ(body, "\n\nerrorID: " + errorID(text) + "\n" + text.trimmed() +
                        "\n\n\nDebian GNU/Linux 12, 5 min, x86_64, English\n @ , , \n");
}

TEST(ProblemReport, AnUnwritableFolderIsLoggedAndTheBoxStillShown)
{
    ReportFixture f;
    // A plain file named "state" stops the folder beneath it from being made, so writing fails,
    // yet the box still appears.
    tmtest::writeFile(f.scratch / "state", "a file where the folder should be");
    reportVornException(sample(), "Zembrolix", "support@zembrolix.com");
    EXPECT_TRUE(f.log.contains("TAV2020.reportVornException report not written because we can't "
                               "access the \"DiagnosticReports\" folder."));
    EXPECT_EQ(f.shown.size(), 1);
}

// On its first call the presenter reports again, as a fault raised while the box is open would;
// depth keeps the nesting to one level.
TEST(ProblemReport, AProblemWhileTheBoxIsOpenGetsNoSecondBox)
{
    ReportFixture f;
    int depth = 0;
    setProblemDialogPresenter([&](const ProblemDialog &d) {
        f.shown << d;
        if (++depth == 1)
            reportVornException(sample(), "Zembrolix", "support@zembrolix.com");
        return ProblemAnswer::cancel;
    });
    reportVornException(sample(), "Zembrolix", "support@zembrolix.com");
    EXPECT_EQ(f.shown.size(), 1);
    ASSERT_EQ(f.files().size(), 1);
    // Both reports share one file, since the fixed second gives one name, so the file holds two
    // headers.
    EXPECT_EQ(f.contents(f.files().first()).count("/// Error Report written @"), 2);

    // The box is offered again once it has closed.
    reportVornException(sample(), "Zembrolix", "support@zembrolix.com");
    EXPECT_EQ(f.shown.size(), 2);
}

TEST(ProblemReport, AStartUpStepThatThrowsIsReported)
{
    ReportFixture f;
    QWidget window; // keeps the program reachable after the failed start-up
    window.show();
    App app;
    // The hook throws during start-up; Event_Open still returns true and the exception is reported
    // instead of escaping.
    app.setStartupHook(App::StartupHook::completeMenus,
                       [] { throw native::NilObjectException(); });
    EXPECT_TRUE(app.Event_Open());
    ASSERT_EQ(f.shown.size(), 1);
    EXPECT_TRUE(f.shown[0].message.endsWith("send this error to Zembrolix."));
    EXPECT_TRUE(f.shown[0].explanation.startsWith("native::NilObjectException: 0 message:Nil object\n"))
        << f.shown[0].explanation.toStdString();
    ASSERT_EQ(f.files().size(), 1);
    // The stored stack keeps Event_Open, a program frame the filter does not drop.
    EXPECT_TRUE(f.contents(f.files().first()).contains("\nApp::Event_Open()\n"));
    window.hide();
}

// A child program with scratch XDG folders and the offscreen platform answers its box with Quit
// now.
TEST(ProblemReport, QuitNowInAChildProgramExitsAtOnceWithOneReport)
{
    tmtest::ScratchDir scratch;
    const tmtest::ProgramResult r = tmtest::runProgram(
        {tmtest::builtProgram("problem_report_child"), "--answer-quit"}, false,
        {"XDG_STATE_HOME=" + scratch / "state", "XDG_CONFIG_HOME=" + scratch / "config",
         "QT_QPA_PLATFORM=offscreen"});
    EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
    // Quitting at once skips the program's own ending, which would say so.
    EXPECT_EQ(r.out.find("event loop ended"), std::string::npos) << r.out;
    // Reports go under XDG_STATE_HOME, in a folder named by the bundle identifier.
    const QDir reports(QString::fromStdString(scratch / "state/com.zembrolix.tallowmere/DiagnosticReports"));
    const QStringList files = reports.entryList(QDir::Files);
    ASSERT_EQ(files.size(), 1) << r.err;
    EXPECT_TRUE(files[0].startsWith("problem_report_child_")) << files[0].toStdString();
    QFile file(reports.filePath(files[0]));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(file.readAll());
    EXPECT_TRUE(text.contains("\nnative::RuntimeException: 7 reason:timer message:raised from a timer\n"))
        << text.toStdString();
    // The stack reaches from the raise through the event dispatch to main.
    EXPECT_TRUE(text.contains("\nApplicationObject::notify(QObject*, QEvent*)\n")) << text.toStdString();
    EXPECT_TRUE(text.contains("\nmain\n")) << text.toStdString();
    // Functions the program does not export are named from its own symbol table.
    EXPECT_TRUE(text.contains("main::{lambda()#1}")) << text.toStdString();
    // The child prints the answer it received.
    EXPECT_NE(r.out.find("answered: Quit now"), std::string::npos) << r.out;
}

// The last line of a report names the machine's graphics device, read from
// the kernel's DRM folder.
TEST(ProblemReport, TheHardwareLineNamesTheGraphicsDevice)
{
    // A fake DRM tree: card0/device with vendor and device files and a driver link to
    // drivers/bochs-drm; the driver's folder name appears in parentheses.
    ReportFixture f;
    tmtest::ScratchDir drm;
    std::filesystem::create_directories(drm / "card0/device");
    std::filesystem::create_directories(drm / "drivers/bochs-drm");
    tmtest::writeFile(drm / "card0/device/vendor", "0x1234\n");
    tmtest::writeFile(drm / "card0/device/device", "0x1111\n");
    std::filesystem::create_directory_symlink(drm / "drivers/bochs-drm", drm / "card0/device/driver");

    SystemReportSources s = SystemReportSources::live(QString::fromStdString(drm.path()));
    // sysctl answers nothing, so the device comes from the folder alone.
    s.sysctl = [](const char *) { return std::optional<QByteArray>(); };
    const QString device = s.graphicsDevice();
    EXPECT_TRUE(device.endsWith(" (bochs-drm)")) << device.toStdString();
    // Installed so the next report uses these sources; its last non-empty line is the hardware
    // line ending in the device.
    setSystemReportSources(s);

    reportVornException(sample(), "Zembrolix", "support@zembrolix.com");
    ASSERT_EQ(f.files().size(), 1);
    const QStringList lines = f.contents(f.files().first()).split('\n', Qt::SkipEmptyParts);
    EXPECT_EQ(lines.last(), " @ , , " + device);
}

// Report folders and files are reached byte for byte: a state folder whose
// name is not UTF-8 gets the report, not a look-alike folder.
TEST(ProblemReport, AStateFolderWhoseNameIsNotUtf8GetsTheReport)
{
    // The folder name holds a byte that is not valid UTF-8 on its own.
    tmtest::FixedSystemLines lines;
    tmtest::ScratchDir scratch;
    const QByteArray state = QByteArray::fromStdString(scratch / "st\xe4te");
    // Set only around diagnosticReportsFolder(), then restored to its earlier value or absence.
    const QByteArray saved = qgetenv("XDG_STATE_HOME");
    const bool wasSet = qEnvironmentVariableIsSet("XDG_STATE_HOME");
    qputenv("XDG_STATE_HOME", state);
    const QString folder = diagnosticReportsFolder();
    if (wasSet)
        qputenv("XDG_STATE_HOME", saved);
    else
        qunsetenv("XDG_STATE_HOME");
    // The folder's bytes must match exactly; a lossy conversion would change the odd byte.
    EXPECT_EQ(native::pathBytes(folder), state + "/" + infoBundleIdentifier().toUtf8() + "/DiagnosticReports");

    const QString path = writeProblemReport(folder, "the problem", QDateTime::fromSecsSinceEpoch(1'797'206'400));
    ASSERT_FALSE(path.isEmpty());
    EXPECT_TRUE(native::pathBytes(path).startsWith(state + "/"));
    struct stat st {};
    ASSERT_EQ(::stat(native::pathBytes(path).constData(), &st), 0);
    EXPECT_EQ(::stat(native::pathBytes(folder).constData(), &st), 0);
    // st now describes the folder, which must be mode 0700.
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    // Only the byte-named folder may exist in scratch, with no copy made under a converted name.
    int entries = 0;
    for ([[maybe_unused]] const auto &entry : std::filesystem::directory_iterator(scratch.path()))
        ++entries;
    EXPECT_EQ(entries, 1) << "no look-alike folder";
    // Opened by raw bytes, not through Qt, so the file is found under its exact name.
    FILE *file = std::fopen(native::pathBytes(path).constData(), "r");
    ASSERT_NE(file, nullptr);
    // One byte is left over so the buffer stays zero-terminated; read gives the count actually
    // read.
    char text[4096] = {};
    const size_t read = std::fread(text, 1, sizeof text - 1, file);
    std::fclose(file);
    EXPECT_NE(std::string(text, read).find("the problem"), std::string::npos);
}
