/*
 * Checks the password store's hashing: key derivation against published vectors, the text form
 * "$pbkdf2-sha256$count$key", the older plain Base64 form, the choice to rehash, salt creation and
 * the iteration count read from the environment. Slots ending in _data fill a table of rows, and
 * QtTest runs the slot of the same name once per row, which fetches its columns by name. The one
 * piece of process-wide state touched is the environment variable USERCTRL_PBKDF2_ITERATIONS,
 * which is put back after use.
 */
#include "passwordhash.h"
#include "usersettings.h"

#include <QtTest>

class TestPasswordHash : public QObject
{
    Q_OBJECT

private slots:
    // QtTest pairs the slots by name alone, so renaming one of a pair without the other leaves the
    // test without its rows.
    void knownAnswers_data();
    void knownAnswers();
    void hashedFormRoundTrip();
    void malformedStoredValues_data();
    void malformedStoredValues();
    void olderForm_data();
    void olderForm();
    void needsRehash_data();
    void needsRehash();
    void saltIsFreshAndLongEnough();
    void iterationSetting_data();
    void iterationSetting();
};

void TestPasswordHash::knownAnswers_data()
{
    QTest::addColumn<QByteArray>("password");
    QTest::addColumn<QByteArray>("salt");
    QTest::addColumn<int>("iterations");
    QTest::addColumn<QByteArray>("expected");

    // PBKDF2-HMAC-SHA256 test vectors of RFC 7914, section 11.
    QTest::newRow("passwd/salt/1")
        << QByteArray("passwd") << QByteArray("salt") << 1
        << QByteArray::fromHex("55ac046e56e3089fec1691c22544b605f94185216dde0465e68b9d57"
                               "c20dacbc49ca9cccf179b645991664b39d77ef317c71b845b1e30bd5"
                               "09112041d3a19783");
    // Both expected keys are 64 bytes, two SHA-256 blocks, so the derivation of a second block is
    // covered as well as the iteration loop.
    QTest::newRow("Password/NaCl/80000")
        << QByteArray("Password") << QByteArray("NaCl") << 80000
        << QByteArray::fromHex("4ddcd8f60b98be21830cee5ef22701f9641a4418d04c0414aeff08876b34ab56"
                               "a1d425a1225833549adb841b51c9b3176a272bdebba1d078478f62b397f33c8d");
}

void TestPasswordHash::knownAnswers()
{
    QFETCH(QByteArray, password);
    QFETCH(QByteArray, salt);
    QFETCH(int, iterations);
    QFETCH(QByteArray, expected);

    QCOMPARE(PasswordHash::pbkdf2Sha256(password, salt, iterations, expected.size()), expected);
}

void TestPasswordHash::hashedFormRoundTrip()
{
    const QByteArray salt = PasswordHash::newSalt();
    // Passwords are handled as UTF-8 bytes, so the sample mixes accented and Chinese characters.
    const QByteArray password = QString::fromUtf8("pässwörd 密码").toUtf8();
    const QByteArray stored = PasswordHash::hash(password, salt, 1234);

    QVERIFY(stored.startsWith("$pbkdf2-sha256$1234$"));
    // The leading "$" makes the first field empty: "", "pbkdf2-sha256", "1234", key. Base64 has no
    // "$", so the key cannot add a field.
    const QList<QByteArray> fields = stored.split('$');
    QCOMPARE(fields.size(), 4);
    QCOMPARE(QByteArray::fromBase64(fields.at(3)),
             PasswordHash::pbkdf2Sha256(password, salt, 1234, 32));

    QVERIFY(PasswordHash::verify(stored, password, salt));
    QVERIFY(!PasswordHash::verify(stored, password + 'x', salt));
    QVERIFY(!PasswordHash::verify(stored, password.toUpper(), salt));
    // The stored text does not contain the salt, so the caller has to keep it and pass the same
    // one again.
    QVERIFY(!PasswordHash::verify(stored, password, PasswordHash::newSalt()));
    QVERIFY(!PasswordHash::verify(stored, QByteArray(), salt));
}

void TestPasswordHash::malformedStoredValues_data()
{
    QTest::addColumn<QByteArray>("stored");

    const QByteArray salt("salt");
    // A 32-byte key is 44 Base64 characters ending in one "=". The rows below rely on that shape.
    const QByteArray key = PasswordHash::pbkdf2Sha256("secret", salt, 10, 32).toBase64();
    const QByteArray goodPrefix("$pbkdf2-sha256$10$");
    // The well-formed value verifies; each row breaks one rule of it.
    QVERIFY(PasswordHash::verify(goodPrefix + key, "secret", salt));

    QTest::newRow("empty") << QByteArray();
    QTest::newRow("dollar only") << QByteArray("$");
    QTest::newRow("prefix only") << QByteArray("$pbkdf2-sha256$");
    QTest::newRow("no key field") << QByteArray("$pbkdf2-sha256$10");
    QTest::newRow("empty key") << QByteArray("$pbkdf2-sha256$10$");
    QTest::newRow("empty count") << QByteArray("$pbkdf2-sha256$$") + key;
    QTest::newRow("extra field") << goodPrefix + key + "$";
    QTest::newRow("extra field with text") << goodPrefix + key + "$abc";
    QTest::newRow("other algorithm") << QByteArray("$pbkdf2-sha1$10$") + key;
    QTest::newRow("count zero") << QByteArray("$pbkdf2-sha256$0$") + key;
    QTest::newRow("count negative") << QByteArray("$pbkdf2-sha256$-10$") + key;
    QTest::newRow("count with plus") << QByteArray("$pbkdf2-sha256$+10$") + key;
    // "010" read as a decimal number is 10 and the key would then match, so the count's spelling
    // has to be checked and not just its value.
    QTest::newRow("count leading zero") << QByteArray("$pbkdf2-sha256$010$") + key;
    QTest::newRow("count hex") << QByteArray("$pbkdf2-sha256$0xa$") + key;
    QTest::newRow("count with space") << QByteArray("$pbkdf2-sha256$ 10$") + key;
    // One above the largest count, 10000000, that iterationSetting_data() expects to be allowed.
    QTest::newRow("count above limit") << QByteArray("$pbkdf2-sha256$10000001$") + key;
    QTest::newRow("count overflows int")
        << QByteArray("$pbkdf2-sha256$99999999999999999999$") + key;
    // 31, 32 and 33 bytes all encode to 44 characters, so the length of the text cannot tell them
    // apart; the decoded size must be checked.
    QTest::newRow("key 31 bytes") << goodPrefix + QByteArray(31, 'k').toBase64();
    QTest::newRow("key 33 bytes") << goodPrefix + QByteArray(33, 'k').toBase64();
    QTest::newRow("key truncated text") << goodPrefix + key.left(key.size() - 4);
    // Qt's default Base64 decoding tolerates missing padding and would still give the right 32
    // bytes, so this row needs a stricter check than decoding.
    QTest::newRow("key without padding") << goodPrefix + key.left(key.size() - 1);
    QTest::newRow("key not Base64") << goodPrefix + QByteArray(44, '*');
    // The added "-" keeps this row malformed even when the key happens to contain neither "+" nor
    // "/".
    QTest::newRow("key url-safe alphabet")
        << goodPrefix + QByteArray(key).replace('+', '-').replace('/', '_') + "-";
    QTest::newRow("binary bytes") << QByteArray::fromHex("00ff10243e7f80c0");
    // The NUL is built as a one-byte array because the literal "\0" would be appended as an empty
    // C string.
    QTest::newRow("nul in the middle") << goodPrefix + QByteArray(1, '\0') + key;
}

void TestPasswordHash::malformedStoredValues()
{
    QFETCH(QByteArray, stored);
    QVERIFY(!PasswordHash::verify(stored, "secret", "salt"));
    // An empty password is tried too, so that a value which decodes to nothing cannot match it.
    QVERIFY(!PasswordHash::verify(stored, QByteArray(), "salt"));
}

void TestPasswordHash::olderForm_data()
{
    QTest::addColumn<QByteArray>("stored");
    QTest::addColumn<QByteArray>("password");
    QTest::addColumn<bool>("accepted");

    const QByteArray utf8 = QString::fromUtf8("口令").toUtf8();
    QTest::newRow("match") << QByteArray("c2VjcmV0") << QByteArray("secret") << true;
    QTest::newRow("match utf-8") << utf8.toBase64() << utf8 << true;
    QTest::newRow("wrong password") << QByteArray("c2VjcmV0") << QByteArray("secreT") << false;
    // This row and the next hold the comparison to the full length in both directions.
    QTest::newRow("stored is a prefix") << QByteArray("c2VjcmV0") << QByteArray("secret1") << false;
    QTest::newRow("password is a prefix")
        << QByteArray("c2VjcmV0MQ==") << QByteArray("secret") << false;
    // "secret1" is 7 bytes, so its Base64 form ends in "==". The text without them is refused
    // although it stands for the same bytes.
    QTest::newRow("unpadded stored") << QByteArray("c2VjcmV0MQ") << QByteArray("secret1") << false;
}

void TestPasswordHash::olderForm()
{
    QFETCH(QByteArray, stored);
    QFETCH(QByteArray, password);
    QFETCH(bool, accepted);
    // The row's salt takes no part in the older form.
    QCOMPARE(PasswordHash::verify(stored, password, PasswordHash::newSalt()), accepted);
}

void TestPasswordHash::needsRehash_data()
{
    QTest::addColumn<QByteArray>("stored");
    QTest::addColumn<int>("configured");
    QTest::addColumn<bool>("rehash");

    const QByteArray hashed = PasswordHash::hash("pw", "salt", 500);
    QTest::newRow("older form") << QByteArray("cHc=") << 500 << true;
    // The hash was made with 500 iterations: a setting of 501 asks for a new one, while 500 or 100
    // does not, so lowering the setting does not weaken stored hashes.
    QTest::newRow("weaker than configured") << hashed << 501 << true;
    QTest::newRow("as configured") << hashed << 500 << false;
    QTest::newRow("stronger than configured") << hashed << 100 << false;
}

void TestPasswordHash::needsRehash()
{
    QFETCH(QByteArray, stored);
    QFETCH(int, configured);
    QFETCH(bool, rehash);
    QCOMPARE(PasswordHash::needsRehash(stored, configured), rehash);
}

void TestPasswordHash::saltIsFreshAndLongEnough()
{
    const QByteArray first = PasswordHash::newSalt();
    const QByteArray second = PasswordHash::newSalt();
    QCOMPARE(first.size(), 160);
    QCOMPARE(second.size(), 160);
    QVERIFY(first != second);
}

void TestPasswordHash::iterationSetting_data()
{
    QTest::addColumn<QByteArray>("value");
    QTest::addColumn<int>("expected");

    QTest::newRow("unset") << QByteArray() << UserSettings::kDefaultPbkdf2Iterations;
    QTest::newRow("numeric") << QByteArray("2500") << 2500;
    QTest::newRow("largest allowed") << QByteArray("10000000") << 10000000;
    // Too large a value falls back to the default and is not cut to the limit. A hash made with
    // 10000001 iterations would be refused by verify().
    QTest::newRow("above verification limit")
        << QByteArray("10000001") << UserSettings::kDefaultPbkdf2Iterations;
    QTest::newRow("zero") << QByteArray("0") << UserSettings::kDefaultPbkdf2Iterations;
    QTest::newRow("negative") << QByteArray("-5") << UserSettings::kDefaultPbkdf2Iterations;
    QTest::newRow("not numeric") << QByteArray("many") << UserSettings::kDefaultPbkdf2Iterations;
}

void TestPasswordHash::iterationSetting()
{
    QFETCH(QByteArray, value);
    QFETCH(int, expected);
    const QByteArray saved = qgetenv("USERCTRL_PBKDF2_ITERATIONS");
    // The rows change the variable within one process, so the setting has to be read afresh on
    // each call.
    qputenv("USERCTRL_PBKDF2_ITERATIONS", value);
    const int actual = UserSettings::pbkdf2Iterations();
    // Restored before the comparison, because a failing QCOMPARE returns from the function at
    // once.
    qputenv("USERCTRL_PBKDF2_ITERATIONS", saved);
    QCOMPARE(actual, expected);
}

// Runs on a QCoreApplication, so no display is needed. The .moc include supplies the meta-object
// code for a Q_OBJECT class defined in a .cpp file.
QTEST_GUILESS_MAIN(TestPasswordHash)
#include "tst_passwordhash.moc"
