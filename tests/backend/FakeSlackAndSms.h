#pragma once

#include "LoopbackHttpServer.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QUrlQuery>

// Slack's oauth.v2.access and an SMS gateway with Twilio's Messages resource on 127.0.0.1, in
// the shapes of their public references. Slack answers 200 with "ok" false for refusals; the
// gateway answers 201 with the message resource, or Twilio's error object.
class FakeSlackAndSms {
public:
    using Response = LoopbackHttpServer::Response;
    using Request = LoopbackHttpServer::Request;

    static inline const QString slackClientId = QStringLiteral("1111111111.2222222222");
    static inline const QString slackClientSecret = QStringLiteral("slack-fake-secret");
    static inline const QString callback =
        QStringLiteral("https://zelvane.example.test/functions/v1/api/slack/callback");
    static inline const QString userToken = QStringLiteral("xoxp-1111-2222-fake-user-token");
    static inline const QString account = QStringLiteral("ACfake0123456789abcdef0123456789ab");
    static inline const QString authToken = QStringLiteral("twilio-fake-auth-token");
    static inline const QString sender = QStringLiteral("+15005550006");
    static inline const QString accessPath = QStringLiteral("/api/oauth.v2.access");
    static inline const QString messagesPath =
        QStringLiteral("/2010-04-01/Accounts/%1/Messages.json").arg(account);

    // Answers served, one each, before the real ones.
    QList<Response> slackFaults;
    QList<Response> smsFaults;

    bool start() {
        server.on(accessPath, [this](const Request &r) { return access(r); });
        server.on(messagesPath, [this](const Request &r) { return message(r); });
        return server.start();
    }
    QString origin() const { return server.origin(); }

    // A code as Slack's authorize page issues it, bound to the redirect address.
    QString issueCode(const QString &redirect = callback) {
        const QString code = QStringLiteral("1111.fake-code-%1").arg(++m_issued);
        m_codes.insert(code, redirect);
        return code;
    }

    QList<QUrlQuery> formsTo(const QString &path) const {
        QList<QUrlQuery> found;
        for (const Request &r : server.requests())
            if (r.path() == path)
                found.append(QUrlQuery(QString::fromUtf8(r.body).replace(u'+', u' ')));
        return found;
    }
    QList<Request> requestsTo(const QString &path) const { return server.requestsTo(path); }

private:
    static Response slackError(const char *error) {
        return Response::json(QJsonDocument(QJsonObject{{"ok", false}, {"error", error}}).toJson());
    }

    Response access(const Request &r) {
        if (!slackFaults.isEmpty())
            return slackFaults.takeFirst();
        const QUrlQuery form(QString::fromUtf8(r.body));
        const auto value = [&](const char *key) {
            return form.queryItemValue(QLatin1String(key), QUrl::FullyDecoded);
        };
        if (value("client_id") != slackClientId)
            return slackError("invalid_client_id");
        if (value("client_secret") != slackClientSecret)
            return slackError("bad_client_secret");
        if (!m_codes.contains(value("code")))
            return slackError("invalid_code");
        if (m_codes.take(value("code")) != value("redirect_uri"))
            return slackError("bad_redirect_uri");
        return Response::json(
            QJsonDocument(QJsonObject{{"ok", true},
                                      {"app_id", "A0FAKE"},
                                      {"authed_user", QJsonObject{{"id", "U0FAKE"},
                                                                  {"scope", "search:read"},
                                                                  {"access_token", userToken},
                                                                  {"token_type", "user"}}},
                                      {"team", QJsonObject{{"id", "T0FAKE"}, {"name", "Example"}}},
                                      {"is_enterprise_install", false}})
                .toJson());
    }

    Response message(const Request &r) {
        const QByteArray expected = "Basic " + (account + u':' + authToken).toUtf8().toBase64();
        if (r.header("authorization") != expected)
            return Response::json(R"({"code":20003,"message":"Authenticate","status":401})", 401);
        if (!smsFaults.isEmpty())
            return smsFaults.takeFirst();
        const QUrlQuery form(QString::fromUtf8(r.body));
        const QString to = form.queryItemValue(QStringLiteral("To"), QUrl::FullyDecoded);
        if (!to.startsWith(u'+'))
            return Response::json(R"({"code":21211,"message":"The 'To' number is not a valid )"
                                  R"(phone number.","status":400})",
                                  400);
        return Response::json(
            QJsonDocument(QJsonObject{{"sid", QStringLiteral("SM%1").arg(++m_issued, 32, 10,
                                                                         QLatin1Char('0'))},
                                      {"status", "queued"},
                                      {"to", to},
                                      {"from", sender},
                                      {"num_segments", "1"}})
                .toJson(),
            201);
    }

    LoopbackHttpServer server;
    QHash<QString, QString> m_codes;
    int m_issued = 0;
};
