// The language tables: the parser on hostile and odd input, the shipped tables against the key
// list and counts they must hold, and applying a table to a window by control id.

#include <QCheckBox>
#include <QDialog>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QRandomGenerator>
#include <QtTest>
#include <map>

#include "gui/app/Language.h"
#include "gui/app/LanguageTable.h"

using namespace dsptuner;

namespace {

// Gives back an empty table when the file can't be opened. The shipped-table test then stops at
// its first dialog with "zh 313" or "en 313".
LanguageTable load(int index) {
    QFile file(Language::tablePath(index));
    if (!file.open(QIODevice::ReadOnly)) {
        return {};
    }
    const QByteArray bytes = file.readAll();
    LanguageTable table;
    // The size is passed explicitly, so a NUL byte in the file doesn't end the text early. bytes
    // is gone once load returns, so the table must hold its own copies.
    table.parse(std::string_view(bytes.constData(), static_cast<size_t>(bytes.size())));
    return table;
}

std::map<int, int> keysPerDialog(const LanguageTable& table) {
    std::map<int, int> counts;
    for (const auto& [key, value] : table.entries()) {
        // substr(3) drops "IDD" and stoi stops at the underscore, so "IDD346_1005" and
        // "IDD346_title" both count for 346. A key without digits after its third character would
        // make stoi throw, so this suits the shipped tables and not the random input.
        counts[std::stoi(key.substr(3))]++;
    }
    return counts;
}

}  // namespace

// Qt Test runs the private slots in the order they are declared. Each one builds its own tables,
// so none depends on an earlier one.
class LanguageTableTest : public QObject {
    Q_OBJECT
private slots:
    void parsesTheFormat();
    void survivesGarbage();
    void shippedTablesHoldEveryKey();
    void appliesByControlId();
};

void LanguageTableTest::parsesTheFormat() {
    LanguageTable table;
    const std::string text =
        "\xEF\xBB\xBF; remark\r\n"
        "IDD1_title=outside the section\r\n"
        "[String]\r\n"
        "//IDD_DIALOG_COMP\r\n"
        "IDD346_1005=Threshold\r\n"
        "IDD373_title=Learn remoter control \r\n"
        "IDD373_1624=\r\n"
        "  IDD313_1190 =CH A\n"
        "no equals sign here\r\n"
        "=no key\r\n"
        "IDD521_1=a=b\r\n"
        "IDD521_2=first\r\n"
        "IDD521_2=second";
    // Seven lines in the section have a key and an equals sign, but IDD521_2 comes twice and
    // counts once. The empty IDD373_1624 counts too.
    QCOMPARE(table.parse(text), size_t{6});
    QCOMPARE(table.controlText(346, 1005).value_or(""), std::string("Threshold"));
    // The space at the end of a value is kept, while the spaces around the IDD313_1190 key below
    // are dropped.
    QCOMPARE(table.title(373).value_or(""), std::string("Learn remoter control "));
    QVERIFY(table.contains("IDD373_1624"));
    QVERIFY(!table.controlText(373, 1624).has_value());  // empty: keep the built text
    QCOMPARE(table.controlText(313, 1190).value_or(""), std::string("CH A"));
    QCOMPARE(table.controlText(521, 1).value_or(""), std::string("a=b"));
    QCOMPARE(table.controlText(521, 2).value_or(""), std::string("second"));
    // IDD1_title stands before [String], so it must not be taken in.
    QVERIFY(!table.title(1).has_value());

    // Values are cut at 999 bytes, never inside a UTF-8 character.
    std::string longValue = "[String]\nIDD1_2=a";
    // This makes 1801 bytes. A plain cut at 999 would keep two of the three bytes of the 333rd
    // character, so the cut has to fall back to 997.
    for (int i = 0; i < 600; ++i) {
        longValue += "\xE4\xB8\xAD";  // 中
    }
    table.parse(longValue);
    const std::string cut = table.controlText(1, 2).value_or("");
    QCOMPARE(cut.size(), size_t{997});  // "a" + 332 whole characters
    QVERIFY(QString::fromUtf8(cut.data(), static_cast<int>(cut.size())).isValidUtf16());
}

void LanguageTableTest::survivesGarbage() {
    LanguageTable table;
    QVERIFY(table.parse("") == 0);
    // The length is given because a view made from the bare literal would end at the first NUL and
    // test nothing but empty input.
    QVERIFY(table.parse(std::string_view("\0\0=\0", 4)) == 0);
    QVERIFY(table.parse("[String") == 0);
    QVERIFY(table.parse("[String]\n\n\r\r\n=\n[\n]") == 0);
    auto* random = QRandomGenerator::global();
    for (int round = 0; round < 200; ++round) {
        // The header puts the random bytes inside the section, where lines are read as keys and
        // values.
        std::string bytes = "[String]\n";
        const int length = random->bounded(400);
        for (int i = 0; i < length; ++i) {
            // Mostly characters the format itself uses, so that near-valid lines turn up often.
            // The others are a UTF-8 lead byte that nothing here can complete, a NUL, and a byte
            // that UTF-8 never uses.
            const char pool[] = {'I', 'D', '_', '1', '=',    '\n', '\r',
                                 '[', ']', '/', ' ', '\xE4', '\0', '\xFF'};
            bytes += pool[random->bounded(static_cast<int>(sizeof(pool)))];
        }
        table.parse(bytes);
        for (const auto& [key, value] : table.entries()) {
            QVERIFY(!key.empty());
            QVERIFY(value.size() <= kLanguageValueLimit);
        }
    }
}

void LanguageTableTest::shippedTablesHoldEveryKey() {
    const LanguageTable zh = load(kChinese);
    const LanguageTable en = load(kEnglish);
    // Keys per dialog, Chinese / English, as the tables are documented.
    const std::map<int, std::pair<int, int>> expected = {
        {313, {43, 43}}, {333, {43, 43}}, {334, {36, 36}}, {335, {48, 48}}, {346, {17, 14}},
        {372, {4, 4}},   {373, {30, 30}}, {385, {57, 58}}, {410, {4, 4}},   {421, {9, 9}},
        {423, {9, 9}},   {424, {4, 4}},   {479, {8, 8}},   {480, {4, 4}},   {481, {2, 2}},
        {482, {23, 23}}, {484, {7, 7}},   {485, {2, 2}},   {512, {1, 1}},   {513, {1, 1}},
        {515, {29, 29}}, {516, {6, 6}},   {521, {4, 4}},   {522, {30, 30}}};
    const auto zhCounts = keysPerDialog(zh);
    const auto enCounts = keysPerDialog(en);
    for (const auto& [dialog, counts] : expected) {
        // count comes first because at throws on a missing dialog, which would hide the message
        // that names it.
        QVERIFY2(zhCounts.count(dialog) && zhCounts.at(dialog) == counts.first,
                 qPrintable(QStringLiteral("zh %1").arg(dialog)));
        QVERIFY2(enCounts.count(dialog) && enCounts.at(dialog) == counts.second,
                 qPrintable(QStringLiteral("en %1").arg(dialog)));
    }
    // Every expected dialog was found above, so equal sizes mean that the Chinese table has no
    // further dialog.
    QCOMPARE(zhCounts.size(), expected.size());

    const struct {
        const char* key;
        const char* zh;
        const char* en;
    } telling[] = {
        {"IDD346_1005", "阀(阈)", "Threshold"},
        {"IDD335_title", "机器设置", "Machine Set"},
        {"IDD373_title", "遥控学习", "Learn remoter control "},
        {"IDD373_1599", "电源开关", "Power"},
        {"IDD372_title", "学习中……", "Learning"},
        {"IDD521_title", "网络连接", "Connect IP"},
        {"IDD515_title", "特色功能", "Features"},
        {"IDD512_title", "音源设置", "Music source setting"},
        {"IDD313_1190", "通道A", "CH A"},
        {"IDD385_1062", "前置左右齐调", "FL+FR Linked"},
    };
    for (const auto& row : telling) {
        // value_or turns a missing key into an empty string, so the comparison fails and shows the
        // expected text.
        QCOMPARE(zh.value(row.key).value_or(""), std::string(row.zh));
        QCOMPARE(en.value(row.key).value_or(""), std::string(row.en));
    }
    // The key is present but its text is empty: contains says yes and value gives nothing.
    QVERIFY(zh.contains("IDD373_1624") && !zh.value("IDD373_1624"));
    QVERIFY(en.contains("IDD373_1624") && !en.value("IDD373_1624"));
    // One key from each side of the uneven counts: dialog 346 has 17 Chinese and 14 English keys,
    // dialog 385 has 57 and 58.
    QVERIFY(zh.contains("IDD346_1077") && !en.contains("IDD346_1077"));
    QVERIFY(en.contains("IDD385_1132") && !zh.contains("IDD385_1132"));
}

void LanguageTableTest::appliesByControlId() {
    LanguageTable table;
    table.parse(
        "[String]\nIDD521_title=Connect IP\nIDD521_1=Connect\nIDD521_1005=Group\n"
        "IDD521_1006=Label\nIDD521_7=Nested dialog\n");
    QDialog dialog;
    auto* button = new QPushButton(QStringLiteral("built"), &dialog);
    SetControlId(button, 1);
    auto* group = new QGroupBox(QStringLiteral("built"), &dialog);
    SetControlId(group, 1005);
    auto* label = new QLabel(QStringLiteral("built"), group);  // inside a group box
    SetControlId(label, 1006);
    auto* unnamed = new QLabel(QStringLiteral("built"), &dialog);
    auto* missing = new QCheckBox(QStringLiteral("built"), &dialog);
    SetControlId(missing, 99);
    auto* inner = new QWidget(&dialog);
    // The inner widget carries a dialog id of its own, so control 7 below it belongs to 344 and
    // IDD521_7 must not reach it.
    SetDialogId(inner, 344);
    auto* innerButton = new QPushButton(QStringLiteral("built"), inner);
    SetControlId(innerButton, 7);

    // The four are the window title, the button, the group box and the label inside it. The
    // unnamed label has no id, and 99 has no entry in the table.
    QCOMPARE(ApplyLanguageTable(&dialog, 521, table), 4);
    QCOMPARE(dialog.windowTitle(), QStringLiteral("Connect IP"));
    QCOMPARE(button->text(), QStringLiteral("Connect"));
    QCOMPARE(group->title(), QStringLiteral("Group"));
    QCOMPARE(label->text(), QStringLiteral("Label"));
    QCOMPARE(unnamed->text(), QStringLiteral("built"));
    QCOMPARE(missing->text(), QStringLiteral("built"));
    QCOMPARE(innerButton->text(), QStringLiteral("built"));
    QCOMPARE(ApplyLanguageTable(nullptr, 521, table), 0);
}

// The generated main creates the application object that the widgets in appliesByControlId need.
// The moc include follows because the Q_OBJECT class is defined in a source file, not in a header.
QTEST_MAIN(LanguageTableTest)
#include "LanguageTable_test.moc"
