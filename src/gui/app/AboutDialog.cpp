/*
 * Builds the About box and turns the six hardware codes into converter names. The constructor
 * settles the content once: the application lines go in unconditionally, the version and converter
 * lines only if the controller is connected at that moment. The module line and the Peak box are
 * created hidden, and keyReleaseEvent reveals them. The level polling choice comes in as an
 * argument, lives in the Peak box and is read back through levelPolling().
 */
#include "gui/app/AboutDialog.h"

#include <QApplication>
#include <QCheckBox>
#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "gui/app/DeviceController.h"
#include "gui/app/Language.h"

namespace dsptuner {

namespace {
const char* const kMicCodes[] = {"未知", "AK5358", "PCM4202", "AK5720", "CS5381", "未知"};
const char* const kMusicCodes[] = {"未知", "NONE", "PCM4202", "AK5720"};
const char* const kOutputCodes[] = {"未知", "AK4396", "CS4398", "耳放板", "PCM1794"};

template <size_t N>
QString codeName(const char* const (&table)[N], int code) {
    // Any code outside the table, negative or too large, falls back to entry 0. N is deduced from
    // the array, so the bound follows the table when names are added.
    return QString::fromUtf8(code >= 0 && static_cast<size_t>(code) < N ? table[code] : table[0]);
}
}  // namespace

// Codes {1, 3, 2, 2, 0, 9} give AK5358 for MIC, AK5720 for Music, CS4398 for CH12 and CH34, and
// the entry 0 text for CH56 and CH78.
QString HardwareCodesText(const std::array<int, 6>& codes) {
    return QStringLiteral("MIC:%1\nMusic:%2\nCH12:%3\nCH34:%4\nCH56:%5\nCH78:%6 ")
        .arg(codeName(kMicCodes, codes[0]), codeName(kMusicCodes, codes[1]),
             codeName(kOutputCodes, codes[2]), codeName(kOutputCodes, codes[3]),
             codeName(kOutputCodes, codes[4]), codeName(kOutputCodes, codes[5]));
}

AboutDialog::AboutDialog(DeviceController& controller, bool levelPolling, QWidget* parent,
                         bool english)
    : QDialog(parent) {
    SetDialogId(this, 100);
    setWindowTitle(QStringLiteral("About"));
    setStyleSheet(QStringLiteral("QDialog { background: rgb(240, 250, 255); }"));
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(18, 18, 18, 14);
    auto* icon = new QLabel(this);
    icon->setPixmap(QApplication::windowIcon().pixmap(48, 48));
    layout->addWidget(icon, 0, Qt::AlignTop);
    auto* lines = new QVBoxLayout;
    layout->addLayout(lines, 1);
    auto* name =
        new QLabel(QStringLiteral("dsptuner %1").arg(QApplication::applicationVersion()), this);
    QFont bold = name->font();
    bold.setBold(true);
    name->setFont(bold);
    lines->addWidget(name);
    lines->addWidget(new QLabel(
        QStringLiteral("Free software: you may use, study, share and improve it."), this));
    // __DATE__ is fixed when this source is compiled, so a build that does not recompile it keeps
    // the earlier date.
    lines->addWidget(new QLabel(QStringLiteral("Built %1").arg(QStringLiteral(__DATE__)), this));

    m_module = new QLabel(this);
    SetControlId(m_module, 1005);
    m_module->hide();
    lines->addWidget(m_module);
    if (controller.isConnected()) {
        const DeviceIdentityText id = controller.identity();
        m_module->setText(QStringLiteral("Module:%1").arg(id.moduleName));
        // The second number is padded to two digits: a commVersion of 20 shows as "01", any other
        // value as "00".
        auto* mcu = new QLabel(QStringLiteral("MCU Ver:%1 CMD Ver:%2")
                                   .arg(id.mcuVersion)
                                   .arg(id.commVersion == 20 ? 1 : 0, 2, 10, QLatin1Char('0')),
                               this);
        SetControlId(mcu, 1007);
        auto* dsp = new QLabel(QStringLiteral("DSP Ver:%1").arg(id.dspVersion), this);
        SetControlId(dsp, 1006);
        auto* codes = new QLabel(HardwareCodesText(controller.hardwareCodes()), this);
        SetControlId(codes, 1283);
        lines->addWidget(mcu);
        lines->addWidget(dsp);
        lines->addWidget(codes);
    }
    m_peak = new QCheckBox(QStringLiteral("Peak"), this);
    SetControlId(m_peak, 1045);
    m_peak->setChecked(levelPolling);
    m_peak->hide();
    lines->addWidget(m_peak);
    auto* buttons = new QDialogButtonBox(this);
    m_ok = buttons->addButton(english ? QStringLiteral("OK") : QStringLiteral("确定"),
                              QDialogButtonBox::AcceptRole);
    m_ok->setDefault(true);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    lines->addWidget(buttons);
}

bool AboutDialog::levelPolling() const {
    // Valid whether or not the box was revealed: while hidden it still holds the value given to
    // the constructor.
    return m_peak->isChecked();
}

void AboutDialog::keyReleaseEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_F11) {
        // Masking first lets further modifiers, such as Alt, be held as well. F11 without both
        // keys reveals nothing but is still consumed below.
        if ((event->modifiers() & (Qt::ControlModifier | Qt::ShiftModifier)) ==
            (Qt::ControlModifier | Qt::ShiftModifier)) {
            m_module->show();
            m_peak->show();
        }
        event->accept();
        return;
    }
    QDialog::keyReleaseEvent(event);
}

}  // namespace dsptuner
