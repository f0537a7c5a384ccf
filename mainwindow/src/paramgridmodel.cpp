/*
 * Exposes a ParamGrid to Qt views and paints its cells. ParamGridModel registers as the grid's
 * listener and keeps the shape it last announced. It turns the grid's CellsChanged calls into
 * dataChanged and headerDataChanged signals, either at once or, while held, gathered into a list
 * of distinct blocks that AnnounceChanges sends. GridReshaped resets the model, and
 * GridCellPainter draws a cell's background, one line of text and the focus frame from the model's
 * roles.
 */
#include "paramgridmodel.h"

#include <QApplication>
#include <QBrush>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionFocusRect>
#include <QColor>

#include <algorithm>
#include <utility>

namespace mainwindow {

namespace {

constexpr int kTwipsPerPixel = 15;

// Grid texts are UTF-8; passing the size keeps any embedded null characters.
QString Q(const std::string& text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }

// The grid's alignment codes 1 to 8: left, centre, right, each top, centre,
// bottom; 0 (a column without a code of its own) and 9 are general: text to
// the left, in the middle of the row.
Qt::Alignment AlignmentOf(protocol::CellAlignment alignment) {
  const int code = static_cast<int>(alignment);
  // Codes 0 and 9, and anything outside 1 to 8, give left and vertically centred text.
  if (code <= 0 || code > 8) return Qt::AlignLeft | Qt::AlignVCenter;
  static constexpr Qt::AlignmentFlag kHorizontal[] = {Qt::AlignLeft, Qt::AlignHCenter, Qt::AlignRight};
  static constexpr Qt::AlignmentFlag kVertical[] = {Qt::AlignTop, Qt::AlignVCenter, Qt::AlignBottom};
  // code / 3 picks the horizontal part and code % 3 the vertical: 4 gives 1 and 1, centre and
  // centre; 8 gives 2 and 2, right and bottom.
  return kHorizontal[code / 3] | kVertical[code % 3];
}

// Colours are kept as 0x00BBGGRR.
QColor ColourOf(std::uint32_t bgr) {
  // Red is the low byte: 0x000000FF gives pure red and 0x00FF0000 pure blue.
  return QColor(static_cast<int>(bgr & 0xFF), static_cast<int>((bgr >> 8) & 0xFF), static_cast<int>((bgr >> 16) & 0xFF));
}

}  // namespace

void GridCellPainter::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const {
  const QRect cell = option.rect;
  const bool selected = option.state & QStyle::State_Selected;
  // Disabled takes precedence; otherwise the group follows whether the view's window is active.
  const QPalette::ColorGroup group = !(option.state & QStyle::State_Enabled) ? QPalette::Disabled
                                     : (option.state & QStyle::State_Active) ? QPalette::Active
                                                                              : QPalette::Inactive;
  if (selected) {
    // A selected cell shows the highlight instead of its own background colour.
    painter->fillRect(cell, option.palette.brush(group, QPalette::Highlight));
  } else {
    const QVariant colour = index.data(Qt::BackgroundRole);
    // A cell without a background brush (the window colour) keeps what the view painted beneath
    // it.
    if (colour.canConvert<QBrush>()) painter->fillRect(cell, colour.value<QBrush>());
  }
  const QString text = index.data(Qt::DisplayRole).toString();
  if (!text.isEmpty()) {
    const QVariant align = index.data(Qt::TextAlignmentRole);
    const Qt::Alignment alignment = align.isValid() ? align.value<Qt::Alignment>() : (Qt::AlignLeft | Qt::AlignVCenter);
    const QWidget* view = option.widget;
    const QStyle* style = view ? view->style() : QApplication::style();
    // The text stays the style's focus-frame margin plus one pixel away from each side.
    const int margin = style->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, view) + 1;
    const QRect area = cell.adjusted(margin, 0, -margin, 0);
    const QFontMetrics& metrics = option.fontMetrics;
    // Eliding is computed only when the full text is wider than the area.
    const QString shown = metrics.horizontalAdvance(text) <= area.width()
                              ? text
                              : metrics.elidedText(text, Qt::ElideRight, area.width());
    painter->save();
    painter->setFont(option.font);
    painter->setPen(option.palette.color(group, selected ? QPalette::HighlightedText : QPalette::Text));
    // visualAlignment mirrors left and right in right-to-left layouts, and the text never wraps.
    painter->drawText(area, static_cast<int>(QStyle::visualAlignment(option.direction, alignment)) | Qt::TextSingleLine,
                      shown);
    painter->restore();
  }
  if (option.state & QStyle::State_HasFocus) {
    QStyleOptionFocusRect focus;
    focus.QStyleOption::operator=(option);
    focus.rect = cell;
    // KeyboardFocusChange is added so that styles which draw the frame only after keyboard use
    // draw it for every focused cell.
    focus.state |= QStyle::State_KeyboardFocusChange;
    focus.backgroundColor = option.palette.color(group, selected ? QPalette::Highlight : QPalette::Window);
    const QWidget* view = option.widget;
    (view ? view->style() : QApplication::style())->drawPrimitive(QStyle::PE_FrameFocusRect, &focus, painter, view);
  }
}

// Negative widths count as 0, and the division truncates: 1,500 and 1,510 twips both give 100
// pixels.
int TwipsToPixels(int twips) { return std::max(twips, 0) / kTwipsPerPixel; }

ParamGridModel::ParamGridModel(protocol::ParamGrid& grid, QObject* parent)
    : QAbstractTableModel(parent), grid_(grid) {
  // Grid row 0 is the header, so the model has one row fewer; an empty grid gives 0, not -1.
  rows_ = std::max(grid_.Rows() - 1, 0);
  cols_ = grid_.Cols();
  // From here on the grid reports its changes to this model; the destructor detaches it before the
  // model goes.
  grid_.SetListener(this);
}

ParamGridModel::~ParamGridModel() { grid_.SetListener(nullptr); }

int ParamGridModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : rows_; }

int ParamGridModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : cols_; }

QVariant ParamGridModel::data(const QModelIndex& index, int role) const {
  if (!checkIndex(index, CheckIndexOption::IndexIsValid)) return {};
  const int row = GridRow(index.row());
  const int col = index.column();
  switch (role) {
    case Qt::DisplayRole:
      return Q(grid_.TextMatrix(row, col));
    case Qt::TextAlignmentRole:
      return QVariant::fromValue(AlignmentOf(grid_.ColAlignment(col)));
    case Qt::BackgroundRole: {
      const std::uint32_t colour = grid_.CellBackColour(row, col);
      // The window colour gives no brush, so the view's own base shows through.
      if (colour == protocol::ParamGrid::kWindowColour) return {};
      return QBrush(ColourOf(colour));
    }
    default:
      return {};
  }
}

QVariant ParamGridModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation == Qt::Horizontal && section >= 0 && section < cols_) {
    if (role == Qt::DisplayRole) return Q(grid_.TextMatrix(0, section));
    if (role == Qt::TextAlignmentRole) return QVariant::fromValue(Qt::Alignment(Qt::AlignCenter));
    return {};
  }
  if (orientation == Qt::Vertical && section >= 0 && section < rows_ && role == Qt::DisplayRole)
    return section + 1;
  return {};
}

void ParamGridModel::GridReshaped() {
  // Held blocks are dropped because they describe the old shape, and the reset repaints everything
  // anyway.
  held_.clear();
  beginResetModel();
  rows_ = std::max(grid_.Rows() - 1, 0);
  cols_ = grid_.Cols();
  endResetModel();
}

void ParamGridModel::HoldChanges(bool hold) {
  hold_ = hold;
  // Releasing the hold sends what waited; taking it sends nothing.
  if (!hold_) AnnounceChanges();
}

void ParamGridModel::AnnounceChanges() {
  // The list is taken out before announcing, so changes raised during the emits land in a fresh
  // list.
  const std::vector<Block> blocks = std::exchange(held_, {});
  for (const Block& b : blocks) Announce(b.firstRow, b.lastRow, b.firstCol, b.lastCol);
}

void ParamGridModel::CellsChanged(int firstRow, int lastRow, int firstCol, int lastCol) {
  if (!hold_) return Announce(firstRow, lastRow, firstCol, lastCol);
  const Block block{firstRow, lastRow, firstCol, lastCol};
  // A block already waiting covers a repeat; past a few hundred blocks the
  // whole grid is cheaper to announce than the list.
  constexpr std::size_t kMostBlocks = 256;
  if (std::find(held_.begin(), held_.end(), block) != held_.end()) return;
  // Once 256 distinct blocks wait, the next new one replaces them all with one block over the
  // whole grid, and the list grows again from there.
  if (held_.size() >= kMostBlocks) held_ = {{0, grid_.Rows() - 1, 0, grid_.Cols() - 1}};
  else held_.push_back(block);
}

void ParamGridModel::Announce(int firstRow, int lastRow, int firstCol, int lastCol) {
  // Only what changed is announced: a view repaints the cells it is told of,
  // and the header lays itself out again only for a new heading.
  const int firstShown = std::max(firstCol, 0);
  // Columns are clipped to the announced shape, so a grid that has already grown or shrunk gives
  // no index outside the model.
  const int lastShown = std::min(lastCol, cols_ - 1);
  if (firstShown > lastShown) return;
  // A block that reaches grid row 0 covers the header, so those header sections are refreshed.
  if (firstRow <= 0) emit headerDataChanged(Qt::Horizontal, firstShown, lastShown);
  // Rows map down by one and are clipped; a block covering only row 0 gets first > last and ends
  // here.
  const int first = std::max(ModelRow(firstRow), 0);
  const int last = std::min(ModelRow(lastRow), rows_ - 1);
  if (first > last) return;
  emit dataChanged(index(first, firstShown), index(last, lastShown));
}

}  // namespace mainwindow
