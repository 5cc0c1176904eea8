// The band list at every height the window can give it: all 15 rows when they fit at a readable
// height; otherwise as many whole rows as fit, with the list ending below the last of them, so no
// row is ever shown cut through its text, before or after scrolling.

#include <QHeaderView>
#include <QScrollBar>
#include <QTableWidget>
#include <QtTest>

#include "gui/pages/EqArea.h"

using namespace dsptuner;

class BandListFitTest : public QObject {
    Q_OBJECT
private slots:
    void rowsShowWhole_data();
    void rowsShowWhole();
};

void BandListFitTest::rowsShowWhole_data() {
    QTest::addColumn<int>("height");
    // The microphone page's area at the minimum window, at 1280x800, and on larger screens.
    for (int height : {200, 255, 262, 300, 330, 420, 700}) {
        QTest::newRow(qPrintable(QString::number(height))) << height;
    }
}

void BandListFitTest::rowsShowWhole() {
    QFETCH(int, height);
    EqArea area;
    area.resize(1000, height);
    area.show();
    QVERIFY(QTest::qWaitForWindowExposed(&area));
    QTableWidget* list = area.bandList();
    QCOMPARE(list->rowCount(), 15);
    const int rowHeight = list->rowHeight(0);
    QVERIFY2(rowHeight >= list->fontMetrics().height() + 2, "rows no lower than their text");
    for (int r = 1; r < 15; ++r) {
        QCOMPARE(list->rowHeight(r), rowHeight);
    }
    const int viewport = list->viewport()->height();
    QVERIFY2(viewport % rowHeight == 0 || viewport >= 15 * rowHeight,
             qPrintable(QStringLiteral("viewport %1, rows of %2").arg(viewport).arg(rowHeight)));
    if (viewport < 15 * rowHeight) {
        // Scrolled to the end, the last row sits whole at the bottom.
        list->verticalScrollBar()->setValue(list->verticalScrollBar()->maximum());
        const QRect last = list->visualRect(list->model()->index(14, 1));
        QVERIFY2(last.top() >= 0 && last.bottom() < viewport,
                 qPrintable(QStringLiteral("last row %1..%2 of %3")
                                .arg(last.top())
                                .arg(last.bottom())
                                .arg(viewport)));
    } else {
        QVERIFY(!list->verticalScrollBar()->isVisible());
    }
}

QTEST_MAIN(BandListFitTest)
#include "BandListFit_test.moc"
