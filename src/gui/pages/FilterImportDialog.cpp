/*
 * Shows what a filter import would do and asks for confirmation, without writing anything itself.
 * The constructor turns the import result into a summary line, a list of notes and a list of
 * bands, using the static text helpers for the wording. The import is only read while the dialog
 * is built; afterwards the caller learns the choice from the dialog's accepted or rejected result.
 * Language 0 selects Chinese and any other number English.
 */
#include "gui/pages/FilterImportDialog.h"

#include <QDialogButtonBox>
#include <QFileInfo>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

namespace dsptuner {
namespace {

// The switch names each kind without a default, and the empty string covers a value outside them.
const char* KindText(FilterNoteKind kind, int language) {
    const bool zh = language == 0;
    switch (kind) {
        case FilterNoteKind::Rounded:
            return zh ? "取整" : "rounded";
        case FilterNoteKind::Clamped:
            return zh ? "限幅" : "clamped";
        case FilterNoteKind::Converted:
            return zh ? "换算" : "converted";
        case FilterNoteKind::Dropped:
            return zh ? "未导入" : "dropped";
        case FilterNoteKind::Ignored:
            return zh ? "忽略" : "ignored";
        case FilterNoteKind::Flat:
            return zh ? "置平" : "flat";
    }
    return "";
}

// The type number is the index into the names, so their order matters: 1 gives PEQ and 5 gives HS.
// Anything outside 0 to 5 gives "?" instead of reading past the array.
const char* TypeText(int type) {
    static const char* const kNames[] = {"OFF", "PEQ", "LP", "HP", "LS", "HS"};
    return type >= 0 && type <= 5 ? kNames[type] : "?";
}

}  // namespace

QString FilterImportDialog::NoteText(const FilterNote& note, int language) {
    QString place;
    if (note.line > 0) {
        place = language == 0 ? QStringLiteral("第 %1 行 ").arg(note.line)
                              : QStringLiteral("line %1: ").arg(note.line);
    }
    // Chinese falls back to the general text when a note has no Chinese one.
    const std::string& text = language == 0 && !note.textZh.empty() ? note.textZh : note.text;
    return place + QString::fromUtf8(KindText(note.kind, language)) + QStringLiteral(": ") +
           QString::fromStdString(text);
}

// Counts filters and bands separately, since the two can differ: 3 imported, 10 bands and 1
// dropped reads "3 filter(s) into 10 bands, 1 not imported."
QString FilterImportDialog::Summary(const FilterImport& import, int language) {
    if (language == 0) {
        return QStringLiteral("%1 个滤波器写入 %2 个频段，%3 项未导入。确认后写入设备。")
            .arg(import.imported)
            .arg(import.bands.size())
            .arg(import.dropped);
    }
    return QStringLiteral(
               "%1 filter(s) into %2 bands, %3 not imported. Nothing is written until "
               "you choose Write.")
        .arg(import.imported)
        .arg(import.bands.size())
        .arg(import.dropped);
}

FilterImportDialog::FilterImportDialog(const FilterImport& import, const QString& file,
                                       int language, QWidget* parent)
    : QDialog(parent) {
    const bool zh = language == 0;
    setObjectName(QStringLiteral("filterImportDialog"));
    setWindowTitle(zh ? QStringLiteral("导入滤波器") : QStringLiteral("Import filters"));
    auto* layout = new QVBoxLayout(this);

    // Shows the file name without its folder.
    auto* fileLabel = new QLabel(QFileInfo(file).fileName(), this);
    fileLabel->setAccessibleName(zh ? QStringLiteral("文件") : QStringLiteral("File"));
    layout->addWidget(fileLabel);
    m_summary = new QLabel(Summary(import, language), this);
    m_summary->setWordWrap(true);
    m_summary->setAccessibleName(m_summary->text());
    layout->addWidget(m_summary);

    auto* notesTitle = new QLabel(
        zh ? QStringLiteral("调整与未导入项") : QStringLiteral("Changes and omissions"), this);
    layout->addWidget(notesTitle);
    m_notes = new QListWidget(this);
    m_notes->setAccessibleName(notesTitle->text());
    for (const FilterNote& note : import.notes) {
        m_notes->addItem(NoteText(note, language));
    }
    // An empty list could look like a failure, so one line says that nothing was changed.
    if (import.notes.empty()) {
        m_notes->addItem(zh ? QStringLiteral("无: 每个值都原样写入")
                            : QStringLiteral("None: every value is stored as written"));
    }
    layout->addWidget(m_notes, 1);

    auto* bandsTitle = new QLabel(
        zh ? QStringLiteral("写入后的频段") : QStringLiteral("Bands as they will be stored"), this);
    layout->addWidget(bandsTitle);
    m_bands = new QListWidget(this);
    m_bands->setAccessibleName(bandsTitle->text());
    for (size_t b = 0; b < import.bands.size(); ++b) {
        // Encoding and decoding again shows each band with the precision the stored form keeps,
        // not the exact imported numbers.
        const EqBand band = DecodeEqBand(EncodeEqBand(import.bands[b]).data());
        QString text =
            QString::asprintf("%2zu  %-3s %5d Hz  %+5.1f dB  Q %.3f", b + 1, TypeText(band.type),
                              band.frequencyHz, band.gainDb, band.q);
        // lines runs parallel to bands and must have at least as many entries; a value of 0 or
        // below adds no line reference.
        if (import.lines[b] > 0) {
            text += zh ? QStringLiteral("  (第 %1 行)").arg(import.lines[b])
                       : QStringLiteral("  (line %1)").arg(import.lines[b]);
        }
        m_bands->addItem(text);
    }
    // Fixed-width characters keep the padded columns aligned.
    m_bands->setFont(QFont(QStringLiteral("monospace")));
    layout->addWidget(m_bands, 1);

    auto* buttons = new QDialogButtonBox(this);
    m_write = buttons->addButton(zh ? QStringLiteral("写入") : QStringLiteral("Write"),
                                 QDialogButtonBox::AcceptRole);
    m_cancel = buttons->addButton(zh ? QStringLiteral("取消") : QStringLiteral("Cancel"),
                                  QDialogButtonBox::RejectRole);
    m_write->setAccessibleName(m_write->text());
    m_cancel->setAccessibleName(m_cancel->text());
    // With no default set, QDialogButtonBox would make the accept button the default when shown,
    // and a stray Enter could confirm the write.
    m_cancel->setDefault(true);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);
    resize(560, 480);
}

}  // namespace dsptuner
