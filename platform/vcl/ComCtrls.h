#pragma once
// Progress bar, rich edit, list view, tree view and page control.
#include <functional>
#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "platform/vcl/ImageList.h"
#include "platform/vcl/StdCtrls.h"

class QProgressBar;
class QTextEdit;
class QTreeView;
class QTreeWidget;
class QTreeWidgetItem;
class QTabBar;

namespace vcl {

class TProgressBar : public TWinControl {
  VCL_CLASS(TProgressBar)
 public:
  explicit TProgressBar(TComponent* AOwner);
  int Min() const { return min_; }
  void SetMin(int v);
  int Max() const { return max_; }
  void SetMax(int v);
  // Kept inside Min..Max.
  int Position() const { return position_; }
  void SetPosition(int v);
  int Step() const { return step_; }
  void SetStep(int s) { step_ = s; }
  void StepIt() { SetPosition(position_ + step_); }
  void StepBy(int d) { SetPosition(position_ + d); }

 private:
  void Apply();
  QProgressBar* bar_ = nullptr;
  int min_ = 0, max_ = 100, position_ = 0, step_ = 10;
};

class TCustomRichEdit;

// The character format of a rich edit's selection (or of what is typed next).
class TTextAttributes : public TPersistent {
  VCL_CLASS(TTextAttributes)
 public:
  TTextAttributes(TCustomRichEdit* edit, bool selection) : edit_(edit), selection_(selection) {}
  TColor Color() const;
  void SetColor(TColor c);
  // Points.
  int Size() const;
  void SetSize(int points);
  int Height() const;
  void SetHeight(int pixels);
  AnsiString Name() const;
  void SetName(const AnsiString& n);
  TFontStyles Style() const;
  void SetStyle(TFontStyles s);
  TFontCharset Charset() const { return DEFAULT_CHARSET; }
  void SetCharset(TFontCharset) {}
  void Assign(const TFont* f);

 private:
  TCustomRichEdit* edit_;
  bool selection_;
};

enum TSearchType { stWholeWord, stMatchCase };
using TSearchTypes = TSet<TSearchType>;

// A rich edit's paragraphs.
class TRichEditStrings : public TWideStrings {
 public:
  explicit TRichEditStrings(TCustomRichEdit* e) : edit_(e) {}
  int Count() const override;
  WideString Get(int index) const override;
  void InsertObject(int index, const WideString& s, TObject* obj) override;
  void Delete(int index) override;
  void Clear() override;

 private:
  TCustomRichEdit* edit_;
};

class TCustomRichEdit : public TWinControl {
  VCL_CLASS(TCustomRichEdit)
 public:
  explicit TCustomRichEdit(TComponent* AOwner);
  ~TCustomRichEdit() override;
  TWideStrings* Lines() { return lines_.get(); }
  TTextAttributes* SelAttributes() { return &selAttributes_; }
  TTextAttributes* DefAttributes() { return &defAttributes_; }

  // Positions count characters; a line break and an embedded picture are one each.
  int SelStart() const;
  void SetSelStart(int s);
  int SelLength() const;
  void SetSelLength(int n);
  WideString SelText() const;
  // Replaces the selection, in the selection's format.
  void SetSelText(const WideString& t);
  void SelectAll();
  int GetTextLen() const;
  void Clear();
  // Brings the caret into view.
  void ScrollToCaret();
  // Position of the text in the range, or -1.
  int FindText(const WideString& text, int start, int length, TSearchTypes options) const;

  bool ReadOnly() const { return readOnly_; }
  void SetReadOnly(bool r);
  // 0: no limit.
  int MaxLength() const { return maxLength_; }
  void SetMaxLength(int n) { maxLength_ = n; }
  bool WordWrap() const { return wordWrap_; }
  void SetWordWrap(bool w);
  bool WantReturns() const { return wantReturns_; }
  void SetWantReturns(bool w) { wantReturns_ = w; }
  TScrollStyle ScrollBars() const { return scrollBars_; }
  void SetScrollBars(TScrollStyle s);
  bool HideSelection() const { return hideSelection_; }
  void SetHideSelection(bool h) { hideSelection_ = h; }
  TBorderStyle BorderStyle() const { return borderStyle_; }
  void SetBorderStyle(TBorderStyle b);

  // Small pictures standing for tokens (smileys): inserted at the selection, one character each.
  void InsertPicture(const TBitmap* picture, int token);
  // The plain text with every picture written as tokenText(token).
  WideString TextWithTokens(const std::function<WideString(int token)>& tokenText) const;
  // The formatted content, to keep and to load into this or another rich edit.
  std::string SaveRichText() const;
  void LoadRichText(const std::string& content);

  // Copying: the selected text to the clipboard as Unicode text.
  void CopyToClipboard();

  // One line's text cut where its character format changes; pictures are left out.
  struct TRun {
    WideString Text;
    TFontStyles Style;
    TColor Color;
    int Size = 0;  // points
  };
  std::vector<TRun> LineRuns(int line) const;

  TNotifyEvent OnChange;
  TNotifyEvent OnSelectionChange;

 protected:
  const WideString& GetText() const override;
  void SetTextValue(const WideString& t) override;
  bool WantsKey(uint16_t vk) const override;
  bool AcceptsClickFocus() const override { return true; }
  void FontChanged() override;
  void KeyPress(char16_t& key) override;
  // WM_LBUTTONDOWN puts the caret at the point, as a click there does.
  void DefaultHandler(TMessage& message) override;

 private:
  friend class TTextAttributes;
  friend class TRichEditStrings;
  QTextEdit* edit_ = nullptr;
  std::unique_ptr<TRichEditStrings> lines_;
  TTextAttributes selAttributes_;
  TTextAttributes defAttributes_;
  mutable WideString cache_;
  bool readOnly_ = false, wordWrap_ = true, wantReturns_ = true, hideSelection_ = true;
  int maxLength_ = 0;
  TScrollStyle scrollBars_ = ssBoth;
  TBorderStyle borderStyle_ = bsSingle;
  bool silent_ = false;
};

class TRichEdit : public TCustomRichEdit {
  VCL_CLASS(TRichEdit)
 public:
  using TCustomRichEdit::TCustomRichEdit;
};
class TTntRichEdit : public TRichEdit {
  VCL_CLASS(TTntRichEdit)
 public:
  using TRichEdit::TRichEdit;
};

// ---------------------------------------------------------------- list view

class TCustomListView;
class TListItem;

class TListColumn : public TPersistent {
  VCL_CLASS(TListColumn)
 public:
  const WideString& Caption() const { return caption_; }
  void SetCaption(const WideString& c);
  // 0 hides the column.
  int Width() const { return width_; }
  void SetWidth(int w);
  TAlignment Alignment() const { return alignment_; }
  void SetAlignment(TAlignment a);

 private:
  friend class TCustomListView;
  TCustomListView* view_ = nullptr;
  int index_ = 0;
  WideString caption_;
  int width_ = 50;
  TAlignment alignment_ = taLeftJustify;
};

// A list item's sub-item texts one after another in one buffer: an item of a list of many rows
// holds a few blocks, not one per text.
class TListSubItems : public TWideStrings {
 public:
  explicit TListSubItems(std::function<void()> changed) : changed_(std::move(changed)) {}
  int Count() const override { return static_cast<int>(ends_.size()); }
  WideString Get(int index) const override;
  void Put(int index, const WideString& s) override;
  TObject* GetObject(int index) const override;
  void PutObject(int index, TObject* obj) override;
  void InsertObject(int index, const WideString& s, TObject* obj) override;
  void Delete(int index) override;
  void Clear() override;
  void SetCapacity(int n) override;
  // A text without copying it; valid until the next change.
  std::u16string_view View(int index) const;

 private:
  size_t Begin(int index) const { return index == 0 ? 0 : ends_[static_cast<size_t>(index) - 1]; }
  std::u16string text_;
  std::vector<uint32_t> ends_;      // where each text ends in text_
  std::vector<TObject*> objects_;   // empty while no text has an object
  std::function<void()> changed_;
};

class TListItem : public TPersistent {
  VCL_CLASS(TListItem)
 public:
  const WideString& Caption() const { return caption_; }
  void SetCaption(const WideString& c);
  // The texts of the columns after the first.
  TWideStrings* SubItems() { return &subItems_; }
  int ImageIndex() const { return imageIndex_; }
  void SetImageIndex(int i);
  bool Selected() const;
  void SetSelected(bool s);
  void* Data() const { return data_; }
  void SetData(void* d) { data_ = d; }
  int Index() const;
  void Delete();
  TCustomListView* ListView() const { return view_; }

 private:
  friend class TCustomListView;
  explicit TListItem(TCustomListView* view);
  TCustomListView* view_;
  int index_ = 0;  // kept by the list on every insertion, deletion and sort
  bool selected_ = false;
  WideString caption_;
  TListSubItems subItems_;
  int imageIndex_ = -1;
  void* data_ = nullptr;
};

enum TViewStyle { vsIcon, vsSmallIcon, vsList, vsReport };
using TLVCompareEvent = std::function<void(TObject* Sender, TListItem* Item1, TListItem* Item2, int Data, int& Compare)>;
using TLVSelectItemEvent = std::function<void(TObject* Sender, TListItem* Item, bool Selected)>;

class TCustomListView : public TWinControl {
  VCL_CLASS(TCustomListView)
 public:
  explicit TCustomListView(TComponent* AOwner);
  ~TCustomListView() override;

  TListColumn* AddColumn();
  int ColumnCount() const { return static_cast<int>(columns_.size()); }
  TListColumn* Column(int i) const { return columns_.at(static_cast<size_t>(i)).get(); }

  TListItem* AddItem();
  TListItem* InsertItem(int index);
  // Between these, appended items reach the view at once when the last EndUpdate comes, as one
  // model reset (or one row insertion when rows are shown already), and changed texts are read once.
  void BeginUpdate();
  void EndUpdate();
  int ItemCount() const { return static_cast<int>(items_.size()); }
  TListItem* Item(int i) const { return items_.at(static_cast<size_t>(i)).get(); }
  void DeleteItem(int i);
  void ClearItems();
  // The first selected item, or null.
  TListItem* Selected() const;
  // The item at a point of the control, or null.
  TListItem* GetItemAt(int x, int y) const;
  int SelCount() const;
  int ItemIndex() const;
  void SetItemIndex(int i);
  void ClearSelection();

  TViewStyle ViewStyle() const { return viewStyle_; }
  void SetViewStyle(TViewStyle v) { viewStyle_ = v; }
  bool ShowColumnHeaders() const { return showColumnHeaders_; }
  void SetShowColumnHeaders(bool s);
  bool MultiSelect() const { return multiSelect_; }
  void SetMultiSelect(bool m);
  bool RowSelect() const { return rowSelect_; }
  void SetRowSelect(bool r) { rowSelect_ = r; }
  bool ReadOnly() const { return readOnly_; }
  void SetReadOnly(bool r) { readOnly_ = r; }
  bool GridLines() const { return gridLines_; }
  void SetGridLines(bool g);
  TCustomImageList* SmallImages() const { return smallImages_; }
  void SetSmallImages(TCustomImageList* l);
  // Sorts with OnCompare, or with compare when given (negative: first before second).
  void AlphaSort();
  void CustomSort(const std::function<int(TListItem*, TListItem*)>& compare);

  TLVCompareEvent OnCompare;
  TLVSelectItemEvent OnSelectItem;

 protected:
  bool AcceptsClickFocus() const override { return true; }
  bool ClicksOnMouseUp() const override { return true; }
  void Notification(TComponent* AComponent, TOperation Operation) override;

 private:
  friend class TListItem;
  friend class TListColumn;
  // The view reads the items through a table model on demand; the items' own flags hold the
  // selection, and the view's selection model follows them (and they it, on the learner's input).
  class Model;
  struct IconCache;
  void ApplyColumn(int i);
  void Renumber(size_t from);
  void ItemChanged(const TListItem* item);
  void SelectItem(TListItem* item, bool s);
  // The selected items among rows from..shown_-1 into the view's selection.
  void ApplySelection(int from);
  void ShowPending();
  void NotifySelection();
  QTreeView* tree_ = nullptr;
  Model* model_ = nullptr;
  int updating_ = 0;
  int shown_ = 0;  // items from here on are not in the view yet
  bool changedWhileUpdating_ = false;
  bool syncing_ = false;  // the view's selection is being set from the items
  std::unique_ptr<IconCache> icons_;
  std::vector<std::unique_ptr<TListColumn>> columns_;
  std::vector<std::unique_ptr<TListItem>> items_;
  TCustomImageList* smallImages_ = nullptr;
  TViewStyle viewStyle_ = vsReport;
  bool showColumnHeaders_ = true, multiSelect_ = false, rowSelect_ = false, readOnly_ = false, gridLines_ = false;
  bool silent_ = false;
};

class TListView : public TCustomListView {
  VCL_CLASS(TListView)
 public:
  using TCustomListView::TCustomListView;
};
class TTntListView : public TListView {
  VCL_CLASS(TTntListView)
 public:
  using TListView::TListView;
};

// ---------------------------------------------------------------- tree view

class TCustomTreeView;

class TTreeNode : public TPersistent {
  VCL_CLASS(TTreeNode)
 public:
  const WideString& Text() const { return text_; }
  void SetText(const WideString& t);
  void* Data() const { return data_; }
  void SetData(void* d) { data_ = d; }
  TTreeNode* Parent() const { return parent_; }
  int Count() const { return static_cast<int>(children_.size()); }
  TTreeNode* Item(int i) const { return children_.at(static_cast<size_t>(i)).get(); }
  bool Expanded() const;
  void SetExpanded(bool e);
  bool Selected() const;
  void SetSelected(bool s);
  // Frees the node and its children.
  void Delete();

 private:
  friend class TCustomTreeView;
  TCustomTreeView* tree_ = nullptr;
  TTreeNode* parent_ = nullptr;
  QTreeWidgetItem* row_ = nullptr;
  WideString text_;
  void* data_ = nullptr;
  std::vector<std::unique_ptr<TTreeNode>> children_;
};

enum TSortType { stNone, stData, stText, stBoth };
using TTVChangedEvent = std::function<void(TObject* Sender, TTreeNode* Node)>;

class TCustomTreeView : public TWinControl {
  VCL_CLASS(TCustomTreeView)
 public:
  explicit TCustomTreeView(TComponent* AOwner);
  ~TCustomTreeView() override;
  // A node under parent (null: at the top), placed by its text when the tree is sorted.
  TTreeNode* AddChild(TTreeNode* parent, const WideString& text, void* data = nullptr);
  int TopCount() const { return static_cast<int>(roots_.size()); }
  TTreeNode* TopItem(int i) const { return roots_.at(static_cast<size_t>(i)).get(); }
  void Clear();
  TTreeNode* Selected() const;
  void SetSelected(TTreeNode* n);
  TSortType SortType() const { return sortType_; }
  void SetSortType(TSortType s);
  TTVChangedEvent OnChange;

 protected:
  bool AcceptsClickFocus() const override { return true; }

 private:
  friend class TTreeNode;
  TTreeNode* FindNode(QTreeWidgetItem* row) const;
  void RemoveNode(TTreeNode* n);
  QTreeWidget* tree_ = nullptr;
  std::vector<std::unique_ptr<TTreeNode>> roots_;
  TSortType sortType_ = stNone;
};

class TTreeView : public TCustomTreeView {
  VCL_CLASS(TTreeView)
 public:
  using TCustomTreeView::TCustomTreeView;
};
class TTntTreeView : public TTreeView {
  VCL_CLASS(TTntTreeView)
 public:
  using TTreeView::TTreeView;
};

// ---------------------------------------------------------------- page control

class TPageControl;

class TTabSheet : public TWinControl {
  VCL_CLASS(TTabSheet)
 public:
  explicit TTabSheet(TComponent* AOwner);
  ~TTabSheet() override;
  TPageControl* PageControl() const { return pageControl_; }
  // Places the sheet in a page control (null takes it out).
  void SetPageControl(TPageControl* p);
  bool TabVisible() const { return tabVisible_; }
  void SetTabVisible(bool v);
  int PageIndex() const;

 protected:
  void TextChanged() override;

 private:
  friend class TPageControl;
  TPageControl* pageControl_ = nullptr;
  bool tabVisible_ = true;
};

class TTntTabSheet : public TTabSheet {
  VCL_CLASS(TTntTabSheet)
 public:
  using TTabSheet::TTabSheet;
};

class TPageControl : public TWinControl {
  VCL_CLASS(TPageControl)
 public:
  explicit TPageControl(TComponent* AOwner);
  ~TPageControl() override;
  int PageCount() const { return static_cast<int>(pages_.size()); }
  TTabSheet* Pages(int i) const { return pages_.at(static_cast<size_t>(i)); }
  TTabSheet* ActivePage() const { return active_; }
  void SetActivePage(TTabSheet* p);
  int ActivePageIndex() const;
  void SetActivePageIndex(int i);
  int ClientWidth() const override { return Width(); }
  int ClientHeight() const override;
  TPoint ClientOffset() const override;
  // A choice of the user.
  TNotifyEvent OnChange;

 protected:
  void Resize() override;

 private:
  friend class TTabSheet;
  void InsertPage(TTabSheet* p);
  void RemovePage(TTabSheet* p);
  void UpdateTabs();
  QTabBar* tabs_ = nullptr;
  std::vector<TTabSheet*> pages_;
  TTabSheet* active_ = nullptr;
  bool updating_ = false;
};

class TTntPageControl : public TPageControl {
  VCL_CLASS(TTntPageControl)
 public:
  using TPageControl::TPageControl;
};

}  // namespace vcl
