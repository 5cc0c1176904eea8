/*
 * Lists the values in which the device's mirrored model and a preset file differ. compare() loads
 * the file into a temporary Device, keeps the differences in m_differences and fills the two value
 * columns. relabel() then writes the texts that depend on the language, the name column among
 * them, from that kept list. Table row r stands for element r of m_differences, so the two have to
 * change together.
 */
#include "gui/app/PresetCompareWindow.h"

#include <QFileInfo>
#include <QHeaderView>
#include <QLabel>
#include <QTableWidget>
#include <QVBoxLayout>

#include "core/Device.h"
#include "core/model/Identity.h"
#include "core/model/ModeFile.h"
#include "gui/app/Language.h"

namespace dsptuner {

PresetCompareWindow::PresetCompareWindow(Language& language, QWidget* parent)
    : QDialog(parent), m_language(language) {
    setObjectName(QStringLiteral("presetCompareWindow"));
    auto* layout = new QVBoxLayout(this);
    m_summary = new QLabel(this);
    m_summary->setWordWrap(true);
    layout->addWidget(m_summary);
    m_table = new QTableWidget(0, 3, this);
    m_table->verticalHeader()->hide();
    m_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_table->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_table->horizontalHeader()->setSectionResizeMode(0, QHeaderView::Stretch);
    m_table->horizontalHeader()->setSectionResizeMode(1, QHeaderView::ResizeToContents);
    m_table->horizontalHeader()->setSectionResizeMode(2, QHeaderView::ResizeToContents);
    layout->addWidget(m_table, 1);
    resize(820, 520);
    // With no file compared yet this sets the title and headings and leaves the summary blank.
    relabel();
}

bool PresetCompareWindow::compare(Device& device, const QString& presetPath, QString* error) {
    // The preset is read into a model of its own, as a preset file tool would, so the PC's
    // mirrors are never touched. No model is connected to it: the music source stays as stored.
    Device preset;
    ResetIdentity(preset);
    const ModeFileResult read = ReadModeFile(preset, presetPath.toStdString());
    if (!read.ok()) {
        if (error != nullptr) {
            *error = QString::fromStdString(DescribeModeFileError(read, presetPath.toStdString()));
        }
        // No member or table cell has been touched yet, so an earlier comparison stays on show as
        // a whole.
        return false;
    }
    m_file = presetPath;
    // The device's model goes in first and the preset's second; the columns below rely on that
    // order, with d.a under Device and d.b under Preset.
    m_differences = device.withMirrors(
        [&](const DeviceMirrors& m) { return CompareImages(m.model, preset.mirrors.model); });
    m_table->setRowCount(static_cast<int>(m_differences.size()));
    for (int row = 0; row < m_table->rowCount(); ++row) {
        const ParamDifference& d = m_differences[static_cast<size_t>(row)];
        // setItem() takes ownership and deletes an item it replaces, so a second compare() needs
        // no clearing first.
        m_table->setItem(row, 0, new QTableWidgetItem);  // named by relabel()
        m_table->setItem(row, 1, new QTableWidgetItem(QString::fromStdString(d.a)));
        m_table->setItem(row, 2, new QTableWidgetItem(QString::fromStdString(d.b)));
    }
    // Comes last because relabel() needs both the stored differences and the column 0 items.
    relabel();
    return true;
}

// Works from the stored result without reading the file again, so it can be repeated after a
// language change. The value columns are left as compare() filled them.
void PresetCompareWindow::relabel() {
    setWindowTitle(m_language.pick("与预设比较", "Compare with preset"));
    m_table->setHorizontalHeaderLabels({m_language.pick("参数", "Parameter"),
                                        m_language.pick("设备", "Device"),
                                        m_language.pick("预设", "Preset")});
    m_table->setAccessibleName(m_language.pick("不同的参数", "Parameters that differ"));
    for (int row = 0; row < m_table->rowCount(); ++row) {
        const ParamDifference& d = m_differences[static_cast<size_t>(row)];
        if (QTableWidgetItem* item = m_table->item(row, 0)) {
            item->setText(QString::fromStdString(m_language.english() ? d.name : d.nameZh));
        }
    }
    const QString name = QFileInfo(m_file).fileName();
    const int n = static_cast<int>(m_differences.size());
    // m_file is set only after a successful read, so an empty one means there is no result to sum
    // up, which differs from a result with no differences.
    if (m_file.isEmpty()) {
        m_summary->clear();
    } else if (n == 0) {
        m_summary->setText(m_language
                               .pick("设备与预设 %1 的参数和均衡完全相同。",
                                     "The processor holds the parameters and EQ bands of %1.")
                               .arg(name));
    } else {
        m_summary->setText(m_language
                               .pick("设备与预设 %1 有 %2 处不同:",
                                     n == 1 ? "The processor differs from %1 in %2 place:"
                                            : "The processor differs from %1 in %2 places:")
                               .arg(name)
                               .arg(n));
    }
    m_summary->setAccessibleName(m_summary->text());
}

}  // namespace dsptuner
