#include "GrantStore.h"

#include <QDateTime>
#include <QSqlError>
#include <QSqlQuery>
#include <QUrl>
#include <QUrlQuery>
#include <QUuid>

namespace {

// Each entry brings the schema from its index to the next version; entries are never edited
// once released, only appended. PostgreSQL has no rowid, so its sign-ins number themselves.
const QList<QStringList> &sqliteMigrations() {
    static const QList<QStringList> steps{
        {QStringLiteral("CREATE TABLE grants (id TEXT PRIMARY KEY, owner BLOB NOT NULL, "
                        "provider TEXT NOT NULL, email TEXT NOT NULL, refresh_token BLOB NOT NULL, "
                        "access_token BLOB NOT NULL, access_expires INTEGER NOT NULL, "
                        "created INTEGER NOT NULL)"),
         QStringLiteral("CREATE TABLE sign_ins (state TEXT PRIMARY KEY, owner BLOB NOT NULL, "
                        "provider TEXT NOT NULL, redirect_uri TEXT NOT NULL, verifier BLOB NOT "
                        "NULL, expires INTEGER NOT NULL)"),
         QStringLiteral("CREATE INDEX sign_ins_by_owner ON sign_ins (owner, redirect_uri)")},
        {QStringLiteral("CREATE TABLE sms_sent (owner BLOB NOT NULL, day INTEGER NOT NULL, "
                        "count INTEGER NOT NULL, PRIMARY KEY (owner, day))")},
    };
    return steps;
}

const QList<QStringList> &postgresMigrations() {
    static const QList<QStringList> steps{
        {QStringLiteral("CREATE TABLE grants (id TEXT PRIMARY KEY, owner BYTEA NOT NULL, "
                        "provider TEXT NOT NULL, email TEXT NOT NULL, refresh_token BYTEA NOT "
                        "NULL, access_token BYTEA NOT NULL, access_expires BIGINT NOT NULL, "
                        "created BIGINT NOT NULL)"),
         QStringLiteral("CREATE TABLE sign_ins (rowid BIGSERIAL, state TEXT PRIMARY KEY, owner "
                        "BYTEA NOT NULL, provider TEXT NOT NULL, redirect_uri TEXT NOT NULL, "
                        "verifier BYTEA NOT NULL, expires BIGINT NOT NULL)"),
         QStringLiteral("CREATE INDEX sign_ins_by_owner ON sign_ins (owner, redirect_uri)")},
        {QStringLiteral("CREATE TABLE sms_sent (owner BYTEA NOT NULL, day BIGINT NOT NULL, "
                        "count INTEGER NOT NULL, PRIMARY KEY (owner, day))")},
    };
    return steps;
}

[[noreturn]] void fail(const QString &what, const QSqlError &error) {
    // One line: a driver's text (libpq's) may run over several.
    throw StoreError((what + QStringLiteral(": ") + error.text().simplified()).toStdString());
}

// Switches to write-ahead logging and reports the mode now in force. The query ends here: SQLite
// refuses to commit while a statement is still open.
QString journalMode(const QSqlDatabase &db) {
    QSqlQuery query(db);
    if (!query.exec(QStringLiteral("PRAGMA journal_mode=WAL")) || !query.next())
        return {};
    return query.value(0).toString();
}

} // namespace

GrantStore::GrantStore(const QString &database, const TokenCipher &cipher)
    : m_cipher(cipher)
    , m_connection(QStringLiteral("grants-") + QUuid::createUuid().toString(QUuid::Id128))
    , m_postgres(database.startsWith(QLatin1String("postgresql://"))) {
    if (m_postgres) {
        openPostgres(database);
    } else {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), m_connection);
        if (!db.isValid())
            throw StoreError("the Qt SQLite driver is not installed (libqt6sql6-sqlite)");
        db.setDatabaseName(database);
        // Another process may hold the write lock for a moment.
        db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=5000"));
        if (!db.open())
            fail(database, db.lastError());
        if (journalMode(db) != QLatin1String("wal"))
            throw StoreError((database + QStringLiteral(": cannot switch to write-ahead logging"))
                                 .toStdString());
    }
    migrate();
}

// postgresql://user:password@host:port/database, where a host that is a folder (or a "host"
// query item) names the server's socket folder.
void GrantStore::openPostgres(const QString &address) {
    const QUrl url(address, QUrl::StrictMode);
    const QString name = url.path().mid(1);
    if (!url.isValid() || name.isEmpty() || url.hasFragment())
        throw StoreError("expected postgresql://user:password@host:port/database");
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), m_connection);
    if (!db.isValid())
        throw StoreError("the Qt PostgreSQL driver is not installed (libqt6sql6-psql)");
    db.setDatabaseName(name);
    db.setUserName(url.userName(QUrl::FullyDecoded));
    db.setPassword(url.password(QUrl::FullyDecoded));
    const QString socketFolder =
        QUrlQuery(url).queryItemValue(QStringLiteral("host"), QUrl::FullyDecoded);
    db.setHostName(socketFolder.isEmpty() ? url.host() : socketFolder);
    if (url.port() > 0)
        db.setPort(url.port());
    // Where the server is, never who: the address may carry a password.
    if (!db.open())
        fail(QStringLiteral("PostgreSQL database ") + name, db.lastError());
}

GrantStore::~GrantStore() {
    QSqlDatabase::database(m_connection, false).close();
    QSqlDatabase::removeDatabase(m_connection);
}

int GrantStore::version() {
    QSqlQuery query(QSqlDatabase::database(m_connection));
    if (!query.exec(QStringLiteral("SELECT version FROM schema_version")) || !query.next())
        return 0;
    return query.value(0).toInt();
}

void GrantStore::migrate() {
    const QSqlDatabase db = QSqlDatabase::database(m_connection);
    // One statement per query object: SQLite refuses to commit while another is still open.
    const auto run = [&db](const QString &statement, const QString &what) {
        QSqlQuery query(db);
        if (!query.exec(statement))
            fail(what, query.lastError());
    };
    // The exclusive transaction (PostgreSQL: a lock held to its end) keeps two processes
    // starting together from migrating twice.
    run(m_postgres ? QStringLiteral("BEGIN") : QStringLiteral("BEGIN EXCLUSIVE"),
        QStringLiteral("schema"));
    try {
        if (m_postgres)
            run(QStringLiteral("SELECT pg_advisory_xact_lock(7461726)"), QStringLiteral("schema"));
        run(QStringLiteral("CREATE TABLE IF NOT EXISTS schema_version (version INTEGER NOT NULL)"),
            QStringLiteral("schema"));
        int current = version();
        if (current == 0)
            run(QStringLiteral("DELETE FROM schema_version"), QStringLiteral("schema"));
        if (current > schemaVersion)
            throw StoreError(QStringLiteral("the database has schema version %1; this backend "
                                            "knows up to %2")
                                 .arg(current)
                                 .arg(schemaVersion)
                                 .toStdString());
        for (; current < schemaVersion; ++current)
            for (const QString &statement :
                 (m_postgres ? postgresMigrations() : sqliteMigrations()).at(current))
                run(statement, QStringLiteral("migration to version %1").arg(current + 1));
        run(QStringLiteral("DELETE FROM schema_version"), QStringLiteral("schema"));
        run(QStringLiteral("INSERT INTO schema_version VALUES (%1)").arg(current),
            QStringLiteral("schema"));
        run(QStringLiteral("COMMIT"), QStringLiteral("schema"));
    } catch (...) {
        QSqlQuery(db).exec(QStringLiteral("ROLLBACK"));
        throw;
    }
}

void GrantStore::insertGrant(const StoredGrant &grant) {
    QSqlQuery query(QSqlDatabase::database(m_connection));
    query.prepare(QStringLiteral("INSERT INTO grants (id, owner, provider, email, refresh_token, "
                                 "access_token, access_expires, created) VALUES (?, ?, ?, ?, ?, "
                                 "?, ?, ?)"));
    query.addBindValue(grant.id);
    query.addBindValue(grant.owner);
    query.addBindValue(grant.provider);
    query.addBindValue(grant.email);
    query.addBindValue(m_cipher.seal(grant.refreshToken.toUtf8()));
    query.addBindValue(m_cipher.seal(grant.accessToken.toUtf8()));
    query.addBindValue(grant.accessExpiresSecs);
    query.addBindValue(QDateTime::currentSecsSinceEpoch());
    if (!query.exec())
        fail(QStringLiteral("saving a grant"), query.lastError());
}

std::optional<StoredGrant> GrantStore::grant(const QString &id) {
    QSqlQuery query(QSqlDatabase::database(m_connection));
    query.prepare(QStringLiteral("SELECT owner, provider, email, refresh_token, access_token, "
                                 "access_expires FROM grants WHERE id = ?"));
    query.addBindValue(id);
    if (!query.exec())
        fail(QStringLiteral("reading a grant"), query.lastError());
    if (!query.next())
        return std::nullopt;
    const auto refresh = m_cipher.open(query.value(3).toByteArray());
    const auto access = m_cipher.open(query.value(4).toByteArray());
    if (!refresh || !access)
        throw StoreError("a grant's tokens do not open under the configured key");
    return StoredGrant{id,
                       query.value(0).toByteArray(),
                       query.value(1).toString(),
                       query.value(2).toString(),
                       QString::fromUtf8(*refresh),
                       QString::fromUtf8(*access),
                       query.value(5).toLongLong()};
}

void GrantStore::updateTokens(const QString &id, const QString &accessToken, qint64 expiresSecs,
                              const QString &refreshToken) {
    QSqlQuery query(QSqlDatabase::database(m_connection));
    query.prepare(refreshToken.isEmpty()
                      ? QStringLiteral("UPDATE grants SET access_token = ?, access_expires = ? "
                                       "WHERE id = ?")
                      : QStringLiteral("UPDATE grants SET access_token = ?, access_expires = ?, "
                                       "refresh_token = ? WHERE id = ?"));
    query.addBindValue(m_cipher.seal(accessToken.toUtf8()));
    query.addBindValue(expiresSecs);
    if (!refreshToken.isEmpty())
        query.addBindValue(m_cipher.seal(refreshToken.toUtf8()));
    query.addBindValue(id);
    if (!query.exec())
        fail(QStringLiteral("saving an access token"), query.lastError());
}

bool GrantStore::removeGrant(const QString &id) {
    QSqlQuery query(QSqlDatabase::database(m_connection));
    query.prepare(QStringLiteral("DELETE FROM grants WHERE id = ?"));
    query.addBindValue(id);
    if (!query.exec())
        fail(QStringLiteral("deleting a grant"), query.lastError());
    return query.numRowsAffected() > 0;
}

void GrantStore::addSignIn(const PendingSignIn &signIn) {
    QSqlDatabase db = QSqlDatabase::database(m_connection);
    QSqlQuery query(db);
    query.prepare(QStringLiteral("INSERT INTO sign_ins (state, owner, provider, redirect_uri, "
                                 "verifier, expires) VALUES (?, ?, ?, ?, ?, ?)"));
    query.addBindValue(signIn.state);
    query.addBindValue(signIn.owner);
    query.addBindValue(signIn.provider);
    query.addBindValue(signIn.redirectUri);
    query.addBindValue(m_cipher.seal(signIn.verifier.toUtf8()));
    query.addBindValue(signIn.expiresSecs);
    if (!query.exec())
        fail(QStringLiteral("saving a sign-in"), query.lastError());
    // A credential that keeps starting sign-ins keeps only its newest few.
    QSqlQuery trim(db);
    trim.prepare(QStringLiteral("DELETE FROM sign_ins WHERE owner = ? AND state NOT IN (SELECT "
                                "state FROM sign_ins WHERE owner = ? ORDER BY rowid DESC "
                                "LIMIT %1)")
                     .arg(maxSignInsPerOwner));
    trim.addBindValue(signIn.owner);
    trim.addBindValue(signIn.owner);
    if (!trim.exec())
        fail(QStringLiteral("dropping old sign-ins"), trim.lastError());
}

std::optional<PendingSignIn> GrantStore::takeSignIn(const QByteArray &owner,
                                                    const QString &redirectUri, qint64 nowSecs) {
    QSqlDatabase db = QSqlDatabase::database(m_connection);
    QSqlQuery query(db);
    query.prepare(QStringLiteral("DELETE FROM sign_ins WHERE expires <= ?"));
    query.addBindValue(nowSecs);
    if (!query.exec())
        fail(QStringLiteral("dropping old sign-ins"), query.lastError());
    query.prepare(QStringLiteral(
        "SELECT state, provider, redirect_uri, verifier, expires FROM sign_ins WHERE owner = ? "
        "AND (? = '' OR redirect_uri = ?) ORDER BY rowid DESC LIMIT 1"));
    query.addBindValue(owner);
    query.addBindValue(redirectUri);
    query.addBindValue(redirectUri);
    if (!query.exec())
        fail(QStringLiteral("reading a sign-in"), query.lastError());
    if (!query.next())
        return std::nullopt;
    const QString state = query.value(0).toString();
    const auto verifier = m_cipher.open(query.value(3).toByteArray());
    PendingSignIn signIn{state,
                         owner,
                         query.value(1).toString(),
                         query.value(2).toString(),
                         verifier ? QString::fromUtf8(*verifier) : QString(),
                         query.value(4).toLongLong()};
    QSqlQuery remove(db);
    remove.prepare(QStringLiteral("DELETE FROM sign_ins WHERE state = ?"));
    remove.addBindValue(state);
    // Two exchanges racing for one sign-in: only the one that removed it may use it.
    if (!remove.exec() || remove.numRowsAffected() != 1 || !verifier)
        return std::nullopt;
    return signIn;
}

std::optional<int> GrantStore::reserveSms(const QByteArray &owner, qint64 day, int allowance) {
    QSqlDatabase db = QSqlDatabase::database(m_connection);
    QSqlQuery query(db);
    query.prepare(QStringLiteral("DELETE FROM sms_sent WHERE day < ?"));
    query.addBindValue(day - 1);
    if (!query.exec())
        fail(QStringLiteral("dropping old message counts"), query.lastError());
    query.prepare(QStringLiteral("INSERT INTO sms_sent (owner, day, count) VALUES (?, ?, 0) "
                                 "ON CONFLICT DO NOTHING"));
    query.addBindValue(owner);
    query.addBindValue(day);
    if (!query.exec())
        fail(QStringLiteral("counting a message"), query.lastError());
    // One statement counts and checks, so processes sharing the file cannot both take the last.
    QSqlQuery take(db);
    take.prepare(QStringLiteral("UPDATE sms_sent SET count = count + 1 WHERE owner = ? AND "
                                "day = ? AND count < ? RETURNING count"));
    take.addBindValue(owner);
    take.addBindValue(day);
    take.addBindValue(allowance);
    if (!take.exec())
        fail(QStringLiteral("counting a message"), take.lastError());
    if (!take.next())
        return std::nullopt;
    return allowance - take.value(0).toInt();
}

void GrantStore::releaseSms(const QByteArray &owner, qint64 day) {
    QSqlQuery query(QSqlDatabase::database(m_connection));
    query.prepare(QStringLiteral(
        "UPDATE sms_sent SET count = count - 1 WHERE owner = ? AND day = ? AND count > 0"));
    query.addBindValue(owner);
    query.addBindValue(day);
    if (!query.exec())
        fail(QStringLiteral("returning a message"), query.lastError());
}
