#include "directfetch.h"
#include "fixtureserver.h"
#include "loopback/loopbackserver.h"
#include "web/canceltoken.h"
#include "web/codepage936.h"
#include "web/fetchpage.h"
#include "web/httpsession.h"
#include "web/localnetwork.h"
#include "web/networksettings.h"
#include "web/pagetext.h"
#include "web/requestpacer.h"
#include "web/texthelpers.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QElapsedTimer>
#include <QTimer>
#include <QtTest>

#include <deque>
#include <mutex>
#include <thread>

class TestWeb : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void cutText_data();
    void cutText();
    void cleanText_data();
    void cleanText();
    void encodeQuery_data();
    void encodeQuery();
    void encodeQueryLongText();
    void lookUpArea_data();
    void lookUpArea();
    void isNumeric_data();
    void isNumeric();
    void codePage936();
    void codePage936EveryPair();

    void fetchRefusesAddresses_data();
    void fetchRefusesAddresses();
    void fetchBodies_data();
    void fetchBodies();
    void decodePageBodies_data();
    void decodePageBodies();
    void fetchLeadingBlanks();
    void fetchSlowAnswerInShortWait();
    void fetchShortWaitEndsOnWholeSeconds();
    void fetchLongWaitEndsAtMinuteChange();
    void fetchCancelEndsWait();
    void localNetworkAddresses_data();
    void localNetworkAddresses();
    void fetchRedirectIntoLocalNetwork_data();
    void fetchRedirectIntoLocalNetwork();
    void proxySettings_data();
    void proxySettings();
    void redirectThroughProxy_data();
    void redirectThroughProxy();
    void paceLearnsBudget_data();
    void paceLearnsBudget();
    void paceSlotsAfterPause();

private:
    FixtureServer *m_server = nullptr;
};

void TestWeb::init()
{
    m_server = new FixtureServer(this);
    QVERIFY(m_server->listen());
    setFetchClock({});
}

void TestWeb::cleanup()
{
    delete m_server;
    m_server = nullptr;
    setFetchClock({});
    setLocalNetworkRule({});
}

void TestWeb::cutText_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("first");
    QTest::addColumn<QString>("second");
    QTest::addColumn<QString>("end");
    QTest::addColumn<QString>("expected");

    const QString card = QStringLiteral("abc注册时间：2005-01-01<br>");
    QTest::newRow("three markers") << card << "注册时间"
                                   << "："
                                   << "<"
                                   << "2005-01-01";
    QTest::newRow("first marker missing") << "abc：x<"
                                          << "注册时间"
                                          << "："
                                          << "<"
                                          << "";
    QTest::newRow("all blank") << card << ""
                               << ""
                               << ""
                               << "";
    QTest::newRow("only end marker") << "ab<cd<"
                                     << ""
                                     << ""
                                     << "<"
                                     << "ab";
    QTest::newRow("spaces count as blank") << "ab<cd"
                                           << "   "
                                           << " "
                                           << "<"
                                           << "ab";
    QTest::newRow("blank end marker") << card << "注册时间"
                                      << "："
                                      << " "
                                      << "";
    QTest::newRow("second missing, end present") << "a[b<c"
                                                 << "["
                                                 << "|"
                                                 << "<"
                                                 << "";
    QTest::newRow("end marker missing") << "a[b"
                                        << "["
                                        << ""
                                        << "<"
                                        << "";
    QTest::newRow("searches from what is left") << "<x[y<z"
                                                << "["
                                                << ""
                                                << "<"
                                                << "y";
    QTest::newRow("first occurrence wins") << "k=1;k=2;"
                                           << "k="
                                           << ""
                                           << ";"
                                           << "1";
    QTest::newRow("case-sensitive") << "NICK>a<nick>b<"
                                    << "nick"
                                    << ">"
                                    << "<"
                                    << "b";
    QTest::newRow("marker with spaces searched as is") << "a b c"
                                                       << " b "
                                                       << ""
                                                       << "c"
                                                       << "";
    QTest::newRow("adjacent markers") << "[]"
                                      << "["
                                      << ""
                                      << "]"
                                      << "";
    QTest::newRow("empty text") << ""
                                << ""
                                << ""
                                << "<"
                                << "";
}

void TestWeb::cutText()
{
    QFETCH(QString, text);
    QFETCH(QString, first);
    QFETCH(QString, second);
    QFETCH(QString, end);
    QFETCH(QString, expected);
    QCOMPARE(CutText(text, first, second, end), expected);
}

void TestWeb::cleanText_data()
{
    QTest::addColumn<QString>("value");
    QTest::addColumn<QString>("expected");
    QTest::newRow("trims, drops tab") << "  ab\tc  "
                                      << "abc";
    QTest::newRow("space before line end stays") << "abc \r\n"
                                                 << "abc ";
    QTest::newRow("spaces only") << "   "
                                 << "";
    QTest::newRow("quotes removed") << "say \"hi\""
                                    << "say hi";
    QTest::newRow("single quotes removed") << "it's"
                                           << "its";
    QTest::newRow("inner spaces kept") << " a  b "
                                       << "a  b";
    QTest::newRow("no second trim") << "\ta \t"
                                    << "a ";
    QTest::newRow("line breaks inside") << "a\r\nb\nc"
                                        << "abc";
    QTest::newRow("full-width space kept") << "\u3000a"
                                           << "\u3000a";
}

void TestWeb::cleanText()
{
    QFETCH(QString, value);
    QFETCH(QString, expected);
    QCOMPARE(CleanText(value), expected);
}

void TestWeb::encodeQuery_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("expected");
    QTest::newRow("space") << "a b"
                           << "a+b";
    QTest::newRow("safe characters") << "tb_01*-.@"
                                     << "tb_01*-.@";
    QTest::newRow("tilde") << "~"
                           << "%7E";
    QTest::newRow("slash") << "/"
                           << "%2F";
    QTest::newRow("percent and plus") << "%+"
                                      << "%25%2B";
    QTest::newRow("chinese") << QStringLiteral("淘") << "%CC%D4";
    QTest::newRow("mixed") << QStringLiteral("小王 88") << "%D0%A1%CD%F5+88";
    QTest::newRow("euro is 0x80") << QStringLiteral("€") << "%80";
    QTest::newRow("unmappable") << QStringLiteral("\u0E01") << "%3F";
    QTest::newRow("unmappable pair") << QStringLiteral("a😀b") << "a%3Fb";
    QTest::newRow("empty") << ""
                           << "";
}

void TestWeb::encodeQuery()
{
    QFETCH(QString, text);
    QFETCH(QString, expected);
    QCOMPARE(EncodeQuery(text), expected);
}

void TestWeb::encodeQueryLongText()
{
    // Longer than a signed 16-bit counter: every character is still encoded.
    const QString text = QString(40000, u'a') + QStringLiteral("淘");
    const QString encoded = EncodeQuery(text);
    QCOMPARE(encoded.size(), 40000 + 6);
    QVERIFY(encoded.endsWith(QLatin1String("a%CC%D4")));
}

void TestWeb::lookUpArea_data()
{
    QTest::addColumn<QString>("code");
    QTest::addColumn<QString>("table");
    QTest::addColumn<QString>("expected");
    const QString table = QStringLiteral("110000#北京市\r\n440000#广东省\r\n440300#深圳市\r\n");
    QTest::newRow("province") << "440000" << table << QStringLiteral("广东省");
    QTest::newRow("city") << "440300" << table << QStringLiteral("深圳市");
    QTest::newRow("missing") << "999999" << table << "";
    QTest::newRow("empty table") << "440000"
                                 << ""
                                 << "";
    // Codes match at line starts only: a forged entry inside a line is no entry.
    QTest::newRow("key inside another line")
        << "440300" << QStringLiteral("9440300#伪造\r\n440300#深圳市\r\n")
        << QStringLiteral("深圳市");
    QTest::newRow("key inside another name")
        << "12" << QStringLiteral("100000#甲12#乙\r\n12#丙\r\n") << QStringLiteral("丙");
    QTest::newRow("first line") << "1" << QStringLiteral("1#a\r\n21#b\r\n") << "a";
    QTest::newRow("last line without CR")
        << "440300" << QStringLiteral("440000#广东省\r\n440300#深圳市") << QStringLiteral("深圳市");
    QTest::newRow("name cleaned") << "1" << QStringLiteral("1# \"东城\" \r\n")
                                  << QStringLiteral("东城");
    QTest::newRow("LF line ends") << "440000" << QStringLiteral("440000#广东省\n440300#深圳市\n")
                                  << QStringLiteral("广东省");
    QTest::newRow("LF line ends, second line")
        << "440300" << QStringLiteral("440000#广东省\n440300#深圳市\n") << QStringLiteral("深圳市");
    QTest::newRow("name of 64 characters") << "1"
                                           << "1#" + QString(64, u'x') + "\r\n"
                                           << QString(64, u'x');
    QTest::newRow("longer name is none") << "1"
                                         << "1#" + QString(65, u'x') + "\r\n"
                                         << "";
    QTest::newRow("huge last line is none") << "1"
                                            << "1#" + QString(1 << 20, u'x') << "";
}

void TestWeb::lookUpArea()
{
    QFETCH(QString, code);
    QFETCH(QString, table);
    QFETCH(QString, expected);
    QCOMPARE(LookUpArea(code, table), expected);
}

void TestWeb::isNumeric_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("numeric");
    QTest::newRow("integer") << "12" << true;
    QTest::newRow("padded") << "  99.5 " << true;
    QTest::newRow("signed") << "-3" << true;
    QTest::newRow("plus") << "+3" << true;
    QTest::newRow("thousands") << "1,234,567" << true;
    QTest::newRow("bad grouping") << "12,34" << false;
    QTest::newRow("fraction only") << ".5" << true;
    QTest::newRow("trailing point") << "5." << true;
    QTest::newRow("exponent") << "1.5E+3" << true;
    QTest::newRow("bare exponent") << "1e" << false;
    QTest::newRow("chinese after") << QStringLiteral("12个") << false;
    QTest::newRow("empty") << "" << false;
    QTest::newRow("spaces") << "   " << false;
    QTest::newRow("sign only") << "-" << false;
    QTest::newRow("point only") << "." << false;
    QTest::newRow("inner space") << "1 2" << false;
    QTest::newRow("percent") << "99%" << false;
    QTest::newRow("tab not trimmed") << "\t1" << false;
}

void TestWeb::isNumeric()
{
    QFETCH(QString, text);
    QFETCH(bool, numeric);
    QCOMPARE(::isNumeric(text), numeric);
}

void TestWeb::codePage936()
{
    const QString chinese = QStringLiteral("淘宝网买家信用€");
    const QByteArray gbk = encode936(chinese);
    QCOMPARE(gbk, QByteArray("\xCC\xD4\xB1\xA6\xCD\xF8\xC2\xF2\xBC\xD2\xD0\xC5\xD3\xC3\x80"));
    QCOMPARE(decode936(gbk), chinese);
    QCOMPARE(encode936(QStringLiteral("a\u0E01b")), QByteArray("a?b"));

    // Broken sequences: a lead byte before a byte that cannot follow it, a lead byte at the end.
    QCOMPARE(decode936(QByteArray("\x81 b\x81", 4)), QStringLiteral("\uFFFD b\uFFFD"));
    QCOMPARE(decode936(QByteArray("ok\xCC", 3)), QStringLiteral("ok\uFFFD"));
    QCOMPARE(decode936(QByteArray()), QString());
}

// Every two-byte code both ways, as one digest: ICU's table on Linux and Windows' own on Windows
// must give the same characters. BRELVON_CP936_DUMP=FILE writes the table out to compare by eye.
void TestWeb::codePage936EveryPair()
{
    QByteArray table;
    for (int lead = 0x81; lead <= 0xFE; ++lead) {
        for (int trail = 0x40; trail <= 0xFE; ++trail) {
            if (trail == 0x7F)
                continue;
            const char bytes[] = {char(lead), char(trail)};
            const QByteArray pair(bytes, 2);
            const QString text = decode936(pair);
            table += pair.toHex() + ' ' + QByteArray::number(text.size());
            for (QChar c : text)
                table += ' ' + QByteArray::number(c.unicode(), 16);
            table += ' ' + encode936(text).toHex() + '\n';
        }
    }
    if (const QString dump = qEnvironmentVariable("BRELVON_CP936_DUMP"); !dump.isEmpty()) {
        QFile out(dump);
        QVERIFY(out.open(QIODevice::WriteOnly) && out.write(table) == table.size());
    }
    QCOMPARE(QCryptographicHash::hash(table, QCryptographicHash::Sha256).toHex(),
             QByteArray("aeea94f12eaca25ef012acff1c9fd4ec6e9e958941c6f5a04f44949cf9f749be"));
}

void TestWeb::fetchRefusesAddresses_data()
{
    QTest::addColumn<QString>("address");
    QTest::newRow("empty") << "";
    QTest::newRow("spaces only") << "     ";
    QTest::newRow("secure scheme only") << "https://127.0.0.1:%1/page";
    QTest::newRow("upper-case scheme") << "HTTP://127.0.0.1:%1/page";
    QTest::newRow("no scheme") << "127.0.0.1:%1/page";
    QTest::newRow("local file with http:// further on") << "file:///etc/hostname?http://%1";
    QTest::newRow("longer than 8 KiB") << "http://127.0.0.1:%1/page?" + QString(8192, u'a');
}

void TestWeb::fetchRefusesAddresses()
{
    QFETCH(QString, address);
    m_server->setPage("/page", "hello");
    const QString a =
        address.contains(QLatin1String("%1")) ? address.arg(m_server->port()) : address;
    QCOMPARE(FetchPage(a, FetchWait::Short, directFetch()), QString());
    QCOMPARE(m_server->totalRequests(), 0);
}

void TestWeb::fetchBodies_data()
{
    QTest::addColumn<FixtureResponse>("response");
    QTest::addColumn<QString>("expected");

    FixtureResponse ok;
    ok.body = encode936(QStringLiteral("<p>买家信用</p>"));
    QTest::newRow("GBK page") << ok << QStringLiteral("<p>买家信用</p>");

    FixtureResponse notFound;
    notFound.status = 404;
    notFound.reason = "Not Found";
    notFound.body = "<html>no such page</html>";
    QTest::newRow("404 is no page") << notFound << "";

    FixtureResponse serverError;
    serverError.status = 500;
    serverError.reason = "Internal Server Error";
    serverError.body = "oops";
    QTest::newRow("500 is no page") << serverError << "";

    // An error status is no page, whatever the client library makes of the status; the
    // throttle's 429 and 503 keep their body, for the lookup to tell them apart as blocked.
    for (int status : {204, 304, 400, 401, 403, 407, 418, 429, 451, 503}) {
        FixtureResponse error;
        error.status = status;
        error.reason = "Error";
        error.body =
            status == 204 || status == 304 ? QByteArray() : "status " + QByteArray::number(status);
        const bool kept = status == 429 || status == 503;
        QTest::addRow("%d", status) << error << (kept ? "status " + QString::number(status) : "");
    }

    FixtureResponse empty;
    QTest::newRow("empty body") << empty << "";

    FixtureResponse cut;
    cut.body = QByteArray(4000, 'x');
    cut.closeMidBody = true;
    QTest::newRow("connection closed mid-body") << cut << "";

    FixtureResponse invalid;
    invalid.body = QByteArray("a\x81 \xCC", 4);
    QTest::newRow("invalid GBK") << invalid << QStringLiteral("a\uFFFD \uFFFD");

    FixtureResponse huge;
    huge.body = QByteArray(20 * 1024 * 1024, 'a');
    QTest::newRow("20 MiB body") << huge << "";

    FixtureResponse toFile;
    toFile.status = 302;
    toFile.reason = "Found";
    toFile.headers = {{"Location", "file:///etc/hostname"}};
    toFile.body = "moved";
    QTest::newRow("redirect to a local file") << toFile << "";
}

void TestWeb::fetchBodies()
{
    QFETCH(FixtureResponse, response);
    QFETCH(QString, expected);
    m_server->setResponse("/page", response);
    const PageResult page =
        fetchPageResult(m_server->url("/page"), FetchWait::Short, directFetch());
    QCOMPARE(page.text, expected);
    const bool failed = response.status >= 300 && response.status != 429 &&
                        response.status != 503 && response.headers.isEmpty();
    QCOMPARE(page.outcome == PageOutcome::HttpError, failed);
    if (failed)
        QCOMPARE(page.outcomeText(), "HTTP " + QString::number(response.status));
    QCOMPARE(m_server->requestCount("/page"), 1);
}

void TestWeb::decodePageBodies_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QByteArray>("contentType");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("encoding");
    QTest::addColumn<int>("undecodable");
    const QString cjk = QStringLiteral("好评率");
    const QByteArray utf8 = cjk.toUtf8();
    QTest::newRow("header utf-8") << utf8 << QByteArray("text/html; charset=UTF-8") << cjk
                                  << "utf-8" << 0;
    QTest::newRow("header quoted")
        << utf8 << QByteArray("text/html; Charset=\"utf8\"") << cjk << "utf-8" << 0;
    QTest::newRow("meta charset, single quotes") << "<meta charset='UTF-8'>" + utf8 << QByteArray()
                                                 << "<meta charset='UTF-8'>" + cjk << "utf-8" << 0;
    QTest::newRow("meta http-equiv, content first")
        << "<META content=\"text/html; charset=utf-8\" http-equiv=\"Content-Type\">" + utf8
        << QByteArray("text/html")
        << "<META content=\"text/html; charset=utf-8\" http-equiv=\"Content-Type\">" + cjk
        << "utf-8" << 0;
    QTest::newRow("byte order mark")
        << "\xEF\xBB\xBF" + utf8 << QByteArray() << cjk << "utf-8" << 0;
    QTest::newRow("nothing declared") << encode936(cjk) << QByteArray() << cjk << "gbk" << 0;
    QTest::newRow("gb2312 is read as gbk")
        << encode936(cjk) << QByteArray("text/html; charset=gb2312") << cjk << "gbk" << 0;
    QTest::newRow("unknown charset")
        << encode936(cjk) << QByteArray("text/html; charset=koi8-r") << cjk << "gbk" << 0;
    // GB18030's four-byte sequences reach what code page 936 has no character for.
    QTest::newRow("gb18030 four bytes")
        << QByteArray("\x81\x30\x81\x30") + encode936(cjk)
        << QByteArray("text/html;charset=gb18030") << QString(QChar(0x80)) + cjk << "gb18030" << 0;
    QTest::newRow("broken utf-8 counted")
        << QByteArray("a\xE5\xA5") + "b\xFF" << QByteArray("text/html; charset=utf-8")
        << QStringLiteral("a\uFFFD\uFFFDb\uFFFD") << "utf-8" << 3;
    QTest::newRow("the page's own replacement character")
        << QByteArray("\xEF\xBF\xBD") << QByteArray("text/html; charset=utf-8")
        << QStringLiteral("\uFFFD") << "utf-8" << 0;
    QTest::newRow("meta too far down")
        << QByteArray(5000, ' ') + "<meta charset=utf-8>" << QByteArray()
        << QString(5000, ' ') + "<meta charset=utf-8>"
        << "gbk" << 0;
}

void TestWeb::decodePageBodies()
{
    QFETCH(QByteArray, body);
    QFETCH(QByteArray, contentType);
    QFETCH(QString, text);
    QFETCH(QString, encoding);
    QFETCH(int, undecodable);
    const PageText page = decodePageBody(body, contentType);
    QCOMPARE(page.text, text);
    QCOMPARE(page.encoding, encoding);
    QCOMPARE(page.undecodable, undecodable);
}

void TestWeb::fetchLeadingBlanks()
{
    m_server->setPage("/page", "hello");
    QCOMPARE(FetchPage("  " + m_server->url("/page"), FetchWait::Short, directFetch()),
             QString("hello"));
    QCOMPARE(m_server->requestCount("/page"), 1);

    // "http://" somewhere in the text is enough to try; such an address cannot be fetched.
    QCOMPARE(FetchPage("see " + m_server->url("/page"), FetchWait::Short, directFetch()),
             QString());
}

void TestWeb::fetchSlowAnswerInShortWait()
{
    FixtureResponse slow;
    slow.body = "late but in time";
    slow.delayMs = 3000;
    m_server->setResponse("/slow", slow);
    QCOMPARE(FetchPage(m_server->url("/slow"), FetchWait::Short, directFetch()),
             QString("late but in time"));
    QCOMPARE(m_server->requestCount("/slow"), 1);
}

// A test clock running twenty times faster than real time, started at a chosen instant.
struct FastClock
{
    qint64 origin;
    QElapsedTimer real;
    qint64 now() const { return origin + real.elapsed() * 20; }
};

// Request arrival times, noted on the fixture server's thread and read on the test's.
struct ArrivalLog
{
    std::mutex mutex;
    QList<qint64> times;
    void add(const std::function<qint64()> &now)
    {
        std::lock_guard<std::mutex> lock(mutex);
        times.append(now());
    }
    QList<qint64> take()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return std::exchange(times, {});
    }
    void locked(const std::function<void()> &f)
    {
        std::lock_guard<std::mutex> lock(mutex);
        f();
    }
};

void TestWeb::fetchShortWaitEndsOnWholeSeconds()
{
    FixtureResponse silent;
    silent.neverAnswer = true;
    m_server->setResponse("/silent", silent);

    // Started 0.7 s into a second: the wait ends when the clock reaches the fifth whole second
    // after that, 4.3 s later, and the second attempt is sent at once.
    const qint64 origin = QDateTime(QDate(2026, 3, 1), QTime(10, 0, 0, 700)).toMSecsSinceEpoch();
    FastClock clock{origin, {}};
    clock.real.start();
    setFetchClock([&clock] { return clock.now(); });
    // Noted on the server's thread as each request arrives: this thread is busy fetching.
    ArrivalLog log;
    connect(
        m_server, &FixtureServer::requestReceived, this,
        [&] { log.add([&] { return clock.now() - origin; }); }, Qt::DirectConnection);

    QCOMPARE(FetchPage(m_server->url("/silent"), FetchWait::Short, directFetch()), QString());
    QCOMPARE(m_server->requestCount("/silent"), 2);
    const QList<qint64> arrivals = log.take();
    QCOMPARE(arrivals.size(), 2);
    // Tolerance: the wait re-reads the clock ten times a second, i.e. every 2 s of this clock.
    QVERIFY2(arrivals[1] >= 4300 && arrivals[1] < 4300 + 2500,
             qPrintable(QString::number(arrivals[1])));
}

void TestWeb::fetchLongWaitEndsAtMinuteChange()
{
    FixtureResponse silent;
    silent.neverAnswer = true;
    m_server->setResponse("/silent", silent);

    // Started 2 s before the clock's minute changes: the first attempt gives up after about 2 s,
    // not a minute; the second then waits for the next change of minute.
    const qint64 origin = QDateTime(QDate(2026, 3, 1), QTime(10, 0, 58)).toMSecsSinceEpoch();
    FastClock clock{origin, {}};
    clock.real.start();
    setFetchClock([&clock] { return clock.now(); });
    // Noted on the server's thread as each request arrives: this thread is busy fetching.
    ArrivalLog log;
    connect(
        m_server, &FixtureServer::requestReceived, this,
        [&] { log.add([&] { return clock.now() - origin; }); }, Qt::DirectConnection);

    QCOMPARE(FetchPage(m_server->url("/silent"), FetchWait::Long, directFetch()), QString());
    QList<qint64> arrivals = log.take();
    QCOMPARE(arrivals.size(), 2);
    QVERIFY2(arrivals[1] >= 2000 && arrivals[1] < 2000 + 2500,
             qPrintable(QString::number(arrivals[1])));
    // Mode 1 and any other mode other than 2 are the long wait.
    log.locked([&] {
        clock.origin = origin;
        clock.real.restart();
    });
    QCOMPARE(FetchPage(m_server->url("/silent"), FetchWait::Long, directFetch()), QString());
    arrivals = log.take();
    QCOMPARE(arrivals.size(), 2);
    QVERIFY(arrivals[1] >= 2000 && arrivals[1] < 2000 + 2500);
}

void TestWeb::fetchCancelEndsWait()
{
    FixtureResponse silent;
    silent.neverAnswer = true;
    m_server->setResponse("/silent", silent);
    // The job's owner cancels from another thread while the fetch waits.
    CancelToken cancel;
    FetchContext context = directFetch();
    context.cancel = &cancel;
    std::thread owner([&cancel] {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        cancel.cancel();
    });
    const PageResult page = fetchPageResult(m_server->url("/silent"), FetchWait::Long, context);
    owner.join();
    QCOMPARE(page.outcome, PageOutcome::Cancelled);
    QCOMPARE(m_server->requestCount("/silent"), 1);
    // Once cancelled nothing more is sent; another job is unaffected.
    m_server->setPage("/page", "hello");
    QCOMPARE(FetchPage(m_server->url("/page"), FetchWait::Short, context), QString());
    QCOMPARE(m_server->requestCount("/page"), 0);
    QCOMPARE(FetchPage(m_server->url("/page"), FetchWait::Short, directFetch()), QString("hello"));
}

void TestWeb::localNetworkAddresses_data()
{
    QTest::addColumn<QString>("address");
    QTest::addColumn<bool>("local");
    const QList<QPair<const char *, bool>> rows = {{"127.0.0.1", true},
                                                   {"10.1.2.3", true},
                                                   {"172.15.255.255", false},
                                                   {"172.16.0.1", true},
                                                   {"172.31.255.255", true},
                                                   {"172.32.0.1", false},
                                                   {"192.168.1.1", true},
                                                   {"192.169.0.1", false},
                                                   {"169.254.169.254", true},
                                                   {"8.8.8.8", false},
                                                   {"100.63.255.255", false},
                                                   {"100.64.0.1", true},
                                                   {"100.100.100.200", true},
                                                   {"100.127.255.255", true},
                                                   {"100.128.0.1", false},
                                                   {"198.17.255.255", false},
                                                   {"198.18.0.1", true},
                                                   {"198.19.255.255", true},
                                                   {"198.20.0.1", false},
                                                   {"64:ff9b::a9fe:a9fe", true},
                                                   {"64:ff9b::10.0.0.1", true},
                                                   {"64:ff9b::8.8.8.8", false},
                                                   {"::1", true},
                                                   {"[::1]", true},
                                                   {"fe80::1%eth0", true},
                                                   {"febf::1", true},
                                                   {"fec0::1", false},
                                                   {"fc00::1", true},
                                                   {"fdff::1", true},
                                                   {"::ffff:192.168.0.1", true},
                                                   {"::ffff:8.8.8.8", false},
                                                   {"2001:db8::1", false},
                                                   {"localhost", false}};
    for (const auto &[address, local] : rows)
        QTest::newRow(address) << QString::fromLatin1(address) << local;
}

void TestWeb::localNetworkAddresses()
{
    QFETCH(QString, address);
    QFETCH(bool, local);
    QCOMPARE(isLocalNetworkAddress(address), local);
}

// A public host's redirect into the local network is refused; hosts of the settings on local
// addresses, and public ones, redirect as before. Here "localhost" stands for the local
// network and 127.0.0.1 for a public host (both are this machine).
void TestWeb::fetchRedirectIntoLocalNetwork_data()
{
    QTest::addColumn<QString>("from");
    QTest::addColumn<QString>("to");
    QTest::addColumn<bool>("followed");
    QTest::newRow("public to local") << "127.0.0.1"
                                     << "localhost" << false;
    QTest::newRow("local to local") << "localhost"
                                    << "localhost" << true;
    QTest::newRow("public to public") << "127.0.0.1"
                                      << "127.0.0.1" << true;
}

void TestWeb::fetchRedirectIntoLocalNetwork()
{
    QFETCH(QString, from);
    QFETCH(QString, to);
    QFETCH(bool, followed);
    setLocalNetworkRule([](const QString &host, const QString &) { return host == "localhost"; });
    FixtureResponse moved;
    moved.status = 302;
    moved.reason = "Found";
    moved.headers = {
        {"Location",
         QStringLiteral("http://%1:%2/inside").arg(to).arg(m_server->port()).toLatin1()}};
    m_server->setResponse("/moved", moved);
    m_server->setPage("/inside", "router admin");
    const PageResult r =
        fetchPageResult(QStringLiteral("http://%1:%2/moved").arg(from).arg(m_server->port()),
                        FetchWait::Short, directFetch());
    QCOMPARE(r.text, followed ? QStringLiteral("router admin") : QString());
    QCOMPARE(m_server->requestCount("/inside"), followed ? 1 : 0);
    if (!followed)
        QCOMPARE(r.outcomeText(), QStringLiteral("refused: redirect into the local network"));
}

// How a [network] proxy value is read, and which requests go through the proxy.
void TestWeb::proxySettings_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QByteArray>("noProxy"); // the environment's, for "system"
    QTest::addColumn<bool>("valid");
    QTest::addColumn<QString>("address");
    QTest::addColumn<QByteArray>("proxy"); // libcurl's form; empty: direct
    const QString page = "http://shop.example.com/search";
    QTest::newRow("empty: direct") << "" << QByteArray() << true << page << QByteArray();
    QTest::newRow("http with a password")
        << " http://me:p%40ss@proxy.corp:3128/ " << QByteArray() << true << page
        << QByteArray("http://me:p%40ss@proxy.corp:3128");
    QTest::newRow("socks5: the proxy resolves names")
        << "socks5://10.0.0.2:1080" << QByteArray() << true << page
        << QByteArray("socks5h://10.0.0.2:1080");
    QTest::newRow("loopback is always direct") << "http://proxy.corp:3128" << QByteArray() << true
                                               << "http://127.0.0.1:8080/soft/" << QByteArray();
    QTest::newRow("no port") << "http://proxy.corp" << QByteArray() << false << page
                             << QByteArray();
    QTest::newRow("https proxy") << "https://proxy.corp:443" << QByteArray() << false << page
                                 << QByteArray();
    QTest::newRow("path") << "http://proxy.corp:3128/x" << QByteArray() << false << page
                          << QByteArray();
    QTest::newRow("system: scheme-less variable")
        << "system" << QByteArray() << true << page << QByteArray("http://envproxy:8080");
    QTest::newRow("system: no_proxy domain")
        << "system" << QByteArray(".example.com, intranet") << true << page << QByteArray();
    QTest::newRow("system: no_proxy is not a substring match")
        << "system" << QByteArray("ample.com") << true << page
        << QByteArray("http://envproxy:8080");
    QTest::newRow("system: no_proxy range")
        << "system" << QByteArray("10.0.0.0/8") << true << "http://10.20.30.40/x" << QByteArray();
}

void TestWeb::proxySettings()
{
    QFETCH(QString, text);
    QFETCH(QByteArray, noProxy);
    QFETCH(bool, valid);
    QFETCH(QString, address);
    QFETCH(QByteArray, proxy);
    qputenv("http_proxy", "envproxy:8080");
    qputenv("no_proxy", noProxy);
    NetworkSettings network;
    QCOMPARE(NetworkSettings::fromProxyText(text, &network), valid);
    qunsetenv("http_proxy");
    qunsetenv("no_proxy");
    if (valid)
        QCOMPARE(network.proxyFor(QUrl(address)), proxy);
}

// Through a proxy the program resolves no name: a redirect is refused before it is sent only
// when it names a local address literal; a name goes to the proxy like any other.
void TestWeb::redirectThroughProxy_data()
{
    QTest::addColumn<QByteArray>("location");
    QTest::addColumn<bool>("followed");
    QTest::newRow("private IPv4") << QByteArray("http://10.1.2.3/admin") << false;
    QTest::newRow("unique-local IPv6") << QByteArray("http://[fd00::1]/admin") << false;
    QTest::newRow("a name") << QByteArray("http://router.invalid/admin") << true;
}

void TestWeb::redirectThroughProxy()
{
    QFETCH(QByteArray, location);
    QFETCH(bool, followed);
    // A proxy that answers itself: the first page moves, anything else is a page.
    LoopbackServer proxy([&](const SiteRequest &request) {
        LoopbackResponse response;
        if (request.target.endsWith("/moved")) {
            response.status = 302;
            response.headers = {{"Location", location}};
        } else {
            response.body = "inside";
        }
        return response;
    });
    proxy.setRecording(true);
    QVERIFY(proxy.listen());
    NetworkSettings network;
    QVERIFY(NetworkSettings::fromProxyText("http://" + proxy.hostPort(), &network));
    HttpSession session(network);
    FetchContext context;
    context.session = &session;
    const PageResult r = fetchPageResult("http://shop.invalid/moved", FetchWait::Short, context);
    QCOMPARE(r.outcome, followed ? PageOutcome::Ok : PageOutcome::Refused);
    QCOMPARE(proxy.totalRequests(), followed ? 2 : 1);
}

namespace {

// A marketplace with a budget per address on the test's clock: at most `pages` served within any
// sliding window, then only its login page for `blockMs`.
struct BudgetSite
{
    int pages;
    qint64 windowMs;
    qint64 blockMs;
    std::deque<qint64> served;
    qint64 blockedUntil = 0;
    int blocks = 0;
    bool serve(qint64 at)
    {
        while (!served.empty() && at - served.front() >= windowMs)
            served.pop_front();
        if (at < blockedUntil)
            return false;
        if (int(served.size()) >= pages) {
            blockedUntil = at + blockMs;
            ++blocks;
            return false;
        }
        served.push_back(at);
        return true;
    }
};

// Asks the site for `pages` clean pages through the pacer, each request leaving at its slot (a
// batch always has one waiting) and answered 5 ms later; every send time goes to *sends.
void askPages(RequestPacer &pacer, BudgetSite &site, int pages, qint64 &now, QList<qint64> *sends,
              qint64 *firstBlocked)
{
    for (int served = 0; served < pages;) {
        now = pacer.takeSlot("market.test", now);
        PageResult page;
        page.address = "http://market.test/member/search.htm";
        page.sentAtMs = now;
        page.outcome = site.serve(now) ? PageOutcome::Ok : PageOutcome::Blocked;
        sends->append(now);
        if (page.outcome == PageOutcome::Blocked && *firstBlocked == 0)
            *firstBlocked = now;
        now += 5;
        pacer.pageRead(page);
        served += page.outcome == PageOutcome::Ok ? 1 : 0;
    }
}

} // namespace

// The pace learns a marketplace's budget from its blocks, whatever window it counts over: a batch
// of 224 pages ends within 1.6 times the ideal (pages at the budget's rate) with at most three
// blocks, a second batch right after it starts at the pace learnt (at most one block, within 1.3
// times the ideal), and after the first block three requests never leave within 50 ms.
void TestWeb::paceLearnsBudget_data()
{
    QTest::addColumn<int>("pages");
    QTest::addColumn<int>("windowSec");
    QTest::addColumn<int>("blockSec");
    QTest::newRow("10 a second") << 10 << 1 << 3;
    QTest::newRow("15 a second") << 15 << 1 << 3;
    QTest::newRow("120 a minute") << 120 << 60 << 20;
    QTest::newRow("60 a minute") << 60 << 60 << 30;
    QTest::newRow("20 a minute") << 20 << 60 << 60;
}

void TestWeb::paceLearnsBudget()
{
    QFETCH(int, pages);
    QFETCH(int, windowSec);
    QFETCH(int, blockSec);
    qint64 now = 1'700'000'000'000;
    setFetchClock([&now] { return now; });
    RequestPacer pacer(0, blockSec);
    BudgetSite site{pages, windowSec * 1000LL, blockSec * 1000LL, {}, 0, 0};
    constexpr int kBatchPages = 224;
    const double idealMs = kBatchPages * 1000.0 * windowSec / pages;
    QList<qint64> sends;
    qint64 firstBlocked = 0;

    qint64 start = now;
    askPages(pacer, site, kBatchPages, now, &sends, &firstBlocked);
    QVERIFY2(now - start <= 1.6 * idealMs, qPrintable(QString::number(now - start)));
    QVERIFY(site.blocks >= 1);
    QVERIFY(site.blocks <= 3);
    QVERIFY(pacer.pace("market.test").isLearnt());

    const int blocksBefore = site.blocks;
    start = now;
    askPages(pacer, site, kBatchPages, now, &sends, &firstBlocked);
    QVERIFY2(now - start <= 1.3 * idealMs, qPrintable(QString::number(now - start)));
    QVERIFY(site.blocks - blocksBefore <= 1);

    for (int i = 0; i + 2 < sends.size(); ++i) {
        if (sends[i] > firstBlocked)
            QVERIFY2(sends[i + 2] - sends[i] >= 50, qPrintable(QString::number(sends[i])));
    }
    setFetchClock({});
}

// Requests waiting out a pause leave one slot apart when it ends, never all at once; a seller's
// own lookup is not held back by it.
void TestWeb::paceSlotsAfterPause()
{
    qint64 now = 1'700'000'000'000;
    setFetchClock([&now] { return now; });
    RequestPacer pacer(0, 10);
    pacer.setPaces({{"market.test", HostPace{2.0, 2.0, now}}});
    PageResult blocked;
    blocked.address = "http://market.test/x";
    blocked.sentAtMs = now;
    blocked.outcome = PageOutcome::Blocked;
    QCOMPARE(pacer.pageRead(blocked), 10000);
    const qint64 end = pacer.pausedUntil();
    QCOMPARE(end, now + 10000);
    QVERIFY(pacer.takeSlot("market.test", now, false) < end);
    QList<qint64> turns;
    for (int i = 0; i < 6; ++i)
        turns.append(pacer.takeSlot("market.test", now + 10));
    std::sort(turns.begin(), turns.end());
    QVERIFY(turns.constFirst() >= end);
    const qint64 interval = qint64(1000 / pacer.pace("market.test").pagesPerSecond);
    for (int i = 2; i < turns.size(); ++i)
        QVERIFY(turns[i] - turns[i - 2] >= interval);
    setFetchClock({});
}

QTEST_MAIN(TestWeb)
#include "test_web.moc"
