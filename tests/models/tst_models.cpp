// The view-models against the backend stand-in: the browser sign-in that onboarding and the
// Accounts tab share, and onboarding's steps. The suite plays the user's browser.
#include "BackendProcess.h"
#include "LoopbackHttpServer.h"
#include "Settle.h"
#include "TestEnvironment.h"
#include "app/AppServices.h"
#include "core/AppConfig.h"
#include "core/AppSettings.h"
#include "models/AccountsModel.h"
#include "models/AddFeedModel.h"
#include "models/BackendAddressModel.h"
#include "models/GeneralSettingsModel.h"
#include "models/OnboardingFlow.h"
#include "models/SignInModel.h"

#include <QDesktopServices>
#include <QDir>
#include <QHostAddress>
#include <QSignalSpy>
#include <QTcpSocket>
#include <QTest>
#include <QUrlQuery>

using namespace Qt::StringLiterals;

class TestModels : public QObject {
    Q_OBJECT

public Q_SLOTS:
    // Records what the app opens and, once allowed, follows the sign-in page's one link.
    void open(const QUrl &url) {
        opened.append(url);
        if (!allow)
            return;
        QUrl next = url;
        next.setPath(url.path() == u"/signin" ? u"/signin/continue"_s
                                              : u"/oauth/v2/authorize/allow"_s);
        QNetworkReply *reply = browser.get(QNetworkRequest(next));
        connect(reply, &QNetworkReply::finished, reply, &QObject::deleteLater);
    }

private:
    std::unique_ptr<BackendProcess> standIn;
    std::unique_ptr<TestEnvironment> env;
    std::unique_ptr<AppSettings> settings;
    std::unique_ptr<AppServices> services;
    QNetworkAccessManager browser;
    QList<QUrl> opened;
    bool allow = false;

    CalendarService &calendar() { return services->calendar; }
    qsizetype signInPagesAsked() { return standIn->requestsTo(u"nylas/auth-url"_s).size(); }
    void fault(const char *endpoint, int status) {
        standIn->admin("POST", u"faults"_s, {{"endpoint", endpoint}, {"status", status}});
    }

private Q_SLOTS:
    void initTestCase() {
        QDesktopServices::setUrlHandler(u"http"_s, this, "open");
        standIn = std::make_unique<BackendProcess>();
        QVERIFY2(standIn->start(), qPrintable(standIn->error()));
        qputenv("ZELVANE_BACKEND_ORIGIN", standIn->origin().toUtf8());
        qputenv("ZELVANE_SLACK_ORIGIN", standIn->origin().toUtf8());
    }

    void init() {
        env = std::make_unique<TestEnvironment>();
        settings = env->makeSettings();
        services = std::make_unique<AppServices>(*settings, Clock::system());
        opened.clear();
        allow = false;
    }

    void cleanup() {
        // A refresh still on the wire would leave its coroutines suspended forever.
        QTRY_VERIFY_WITH_TIMEOUT(!calendar().isLoading(), 10'000);
        services.reset();
        settings.reset();
        env.reset();
        standIn->admin("DELETE", u"faults"_s);
        standIn->admin("DELETE", u"requests"_s);
    }

    // One sign-in page at a time, none for a feed or the desktop's calendars. A failure to open the
    // page, or to turn the code into an account once the browser is back, is the error until the
    // next attempt; the browser's return is announced once, and only for a page that opened.
    void calendarSignIn_data() {
        QTest::addColumn<QString>("failing"); // the endpoint that fails, if any
        QTest::addColumn<QString>("error");
        QTest::addColumn<int>("returns");
        QTest::newRow("page fails")
            << u"nylas/auth-url"_s
            << u"Zelvane's sign-in service is not working right now (HTTP error 500). Try again "
               u"later, or use a calendar feed."_s
            << 0;
        QTest::newRow("exchange fails") << u"nylas/exchange-token"_s << u"HTTP error 500"_s << 1;
        QTest::newRow("connected") << QString() << QString() << 1;
    }
    void calendarSignIn() {
        QFETCH(QString, failing);
        QFETCH(QString, error);
        QFETCH(int, returns);
        if (!failing.isEmpty())
            fault(qPrintable(failing), 500);
        allow = true;
        SignInModel signIn(calendar());
        QSignalSpy changed(&signIn, &SignInModel::changed);
        QSignalSpy returned(&signIn, &SignInModel::returned);
        signIn.connectCalendar(CalendarProvider::feed);
        signIn.connectCalendar(CalendarProvider::desktop);
        QVERIFY(!signIn.isConnecting() && changed.isEmpty());

        signIn.connectCalendar(CalendarProvider::google);
        QVERIFY(signIn.isConnecting());
        signIn.connectCalendar(CalendarProvider::microsoft);
        QTRY_VERIFY_WITH_TIMEOUT(!signIn.isConnecting(), 10'000);
        QTRY_COMPARE_WITH_TIMEOUT(returned.size(), returns, 10'000);
        QTRY_COMPARE(signIn.error().value_or(QString()), error);
        QCOMPARE(signInPagesAsked(), 1);
        QCOMPARE(opened.size(), returns);
        QTRY_COMPARE_WITH_TIMEOUT(calendar().accounts().size(), error.isEmpty() ? 1 : 0, 10'000);

        // A later start forgets the last failure at once.
        signIn.connectCalendar(CalendarProvider::microsoft);
        QVERIFY(signIn.isConnecting() && !signIn.error());
        QTRY_VERIFY_WITH_TIMEOUT(!signIn.isConnecting(), 10'000);
        QTRY_COMPARE_WITH_TIMEOUT(returned.size(), 2 * returns, 10'000);
    }

    // An address kept under Accounts is where the next sign-in goes; a refused one keeps
    // nothing and says why, and an empty one returns to the product's backend.
    void backendAddress() {
        const QByteArray fromEnvironment = qgetenv("ZELVANE_BACKEND_ORIGIN");
        qunsetenv("ZELVANE_BACKEND_ORIGIN");
        const auto restore =
            qScopeGuard([&] { qputenv("ZELVANE_BACKEND_ORIGIN", fromEnvironment); });
        BackendAddressModel model(*settings);
        QSignalSpy changed(&model, &BackendAddressModel::changed);
        QVERIFY(!model.setAddress(u"http://backend.example.test"_s));
        QVERIFY(model.error());
        QCOMPARE(model.address(), QString());
        QCOMPARE(changed.size(), 1);

        QVERIFY(model.setAddress(standIn->origin() + u"/ "_s));
        QVERIFY(!model.error());
        QCOMPARE(model.address(), standIn->origin());
        QCOMPARE(AppConfig::backendOrigin(), standIn->origin()); // nothing leaves this machine
        allow = true;
        SignInModel signIn(calendar());
        signIn.connectCalendar(CalendarProvider::google);
        QTRY_COMPARE_WITH_TIMEOUT(calendar().accounts().size(), 1, 10'000);
        QCOMPARE(signInPagesAsked(), 1);

        QVERIFY(model.setAddress(u"  "_s));
        QVERIFY(!settings->contains(AppSettings::Key::BackendOrigin));
        QCOMPARE(AppConfig::backendOrigin(), u"https://api.zelvane.app"_s);
    }

    // Slack's sign-in runs beside the calendar's: while it waits for the browser a calendar
    // page still opens, and its outcome is Slack's alone. Its end brings the window back, and
    // the Slack row follows what the keyring then holds.
    void slackSignIn_data() {
        QTest::addColumn<bool>("refused");
        QTest::newRow("refused") << true;
        QTest::newRow("connected") << false;
    }
    void slackSignIn() {
        QFETCH(bool, refused);
        if (refused)
            fault("slack/exchange", 502);
        AccountsModel accounts(calendar(), services->slack);
        QSignalSpy returned(&accounts, &AccountsModel::signInReturned);
        accounts.connectSlack();
        QVERIFY(accounts.isSlackWaiting() && !accounts.isConnecting());
        accounts.connectProvider(CalendarProvider::google);
        QTRY_COMPARE_WITH_TIMEOUT(signInPagesAsked(), 1, 10'000);
        QTRY_VERIFY_WITH_TIMEOUT(!accounts.isConnecting(), 10'000);
        QVERIFY(accounts.isSlackWaiting());

        allow = true;
        const QUrl slackPage = opened.first();
        open(slackPage);
        QTRY_COMPARE_WITH_TIMEOUT(returned.size(), 1, 10'000);
        QVERIFY(!accounts.isSlackWaiting() && !accounts.connectionError());
        QCOMPARE(accounts.slackError().has_value(), refused);
        QTRY_COMPARE(accounts.isSlackConnected(), !refused);
        accounts.disconnectSlack();
        QVERIFY(!accounts.isSlackConnected());
        QTRY_VERIFY(!settle(services->slack.isConnected()).value.value_or(true));
    }

    // Cancel ends the wait at once: no error, nothing connected, the listener gone, and a new
    // attempt can start.
    void slackSignInCancelled() {
        AccountsModel accounts(calendar(), services->slack);
        QSignalSpy returned(&accounts, &AccountsModel::signInReturned);
        accounts.connectSlack();
        QTRY_COMPARE(opened.size(), 1);
        accounts.cancelSlack();
        QVERIFY(!accounts.isSlackWaiting() && !accounts.slackError());
        QTest::qWait(100);
        QVERIFY(!accounts.slackError() && !accounts.isSlackConnected() && returned.isEmpty());
        const QString state = QUrlQuery(opened.first()).queryItemValue(u"state"_s);
        QTcpSocket socket;
        socket.connectToHost(QHostAddress::LocalHost, state.section(u':', -1).toUShort());
        QVERIFY(!socket.waitForConnected(2000));

        accounts.connectSlack();
        QVERIFY(accounts.isSlackWaiting());
        QTRY_COMPARE(opened.size(), 2);
        accounts.cancelSlack();
    }

    // What tells two feeds apart on their rows, without the secrets an address may carry.
    void shownFeedAddress_data() {
        QTest::addColumn<QUrl>("address");
        QTest::addColumn<QString>("shown");
        QTest::newRow("web") << QUrl(u"https://cal.example/team/rota.ics"_s)
                             << u"cal.example/team/rota.ics"_s;
        QTest::newRow("credentials, key and port")
            << QUrl(u"https://jo:secret@cal.example:8443/x.ics?token=abc#top"_s)
            << u"cal.example:8443/x.ics"_s;
        QTest::newRow("encoded path")
            << QUrl(u"https://cal.example/My%20Team/"_s) << u"cal.example/My Team"_s;
        QTest::newRow("file at home")
            << QUrl::fromLocalFile(QDir::homePath() + u"/cal/work.ics"_s) << u"~/cal/work.ics"_s;
        QTest::newRow("file elsewhere")
            << QUrl::fromLocalFile(u"/srv/cal.ics"_s) << u"/srv/cal.ics"_s;
    }
    void shownFeedAddress() {
        QFETCH(QUrl, address);
        QFETCH(QString, shown);
        QCOMPARE(AccountsModel::shownAddress(address), shown);
    }

    // An account without reminders of its own is reminded at the start; one with its own, in
    // the order they fire, and only the others can be added.
    void accountReminders() {
        const GeneralSettingsModel model(*settings, calendar());
        settings->setAccountReminders(
            {{u"b"_s, {ReminderOffset::atStart, ReminderOffset::tenMin}}});
        QCOMPARE(model.reminders(u"a"_s), QList{ReminderOffset::atStart});
        QCOMPARE(model.reminders(u"b"_s), (QList{ReminderOffset::tenMin, ReminderOffset::atStart}));
        QVERIFY(!model.missingReminders(u"b"_s).contains(ReminderOffset::tenMin));
        QVERIFY(model.missingReminders(u"b"_s).contains(ReminderOffset::fiveMin));
    }

    // Back stops at the welcome; "Get Started" on the last step completes without moving on.
    // While a feed is being read, no sign-in starts; afterwards one does.
    void onboarding() {
        OnboardingFlow flow(calendar());
        QVERIFY(!flow.isCalendarConnected() && !flow.isProviderConnected(CalendarProvider::feed));
        QSignalSpy completed(&flow, &OnboardingFlow::completed);
        flow.back();
        QCOMPARE(flow.step(), int(OnboardingFlow::welcome));
        flow.forward();
        QVERIFY(flow.isLastStep());
        flow.forward();
        QCOMPARE(flow.step(), int(OnboardingFlow::connectCalendar));
        QCOMPARE(completed.size(), 1);
        flow.back();
        QCOMPARE(flow.step(), int(OnboardingFlow::welcome));

        auto held = std::make_unique<LoopbackHttpServer>();
        QVERIFY(held->start());
        held->respondWith(LoopbackHttpServer::Response::silence());
        flow.feedForm().add(held->origin() + u"/held.ics"_s, u"Held"_s);
        QVERIFY(flow.isConnecting());
        flow.connectProvider(CalendarProvider::google);
        QTRY_COMPARE_WITH_TIMEOUT(held->requests().size(), 1, 10'000);
        held.reset();
        QTRY_VERIFY_WITH_TIMEOUT(!flow.isConnecting(), 10'000);
        QVERIFY(flow.feedForm().error() && !flow.connectionError());
        QCOMPARE(signInPagesAsked(), 0);
        flow.connectProvider(CalendarProvider::google);
        QVERIFY(flow.isConnecting());
        QTRY_COMPARE_WITH_TIMEOUT(signInPagesAsked(), 1, 10'000);
    }
};

QTEST_MAIN(TestModels)
#include "tst_models.moc"
