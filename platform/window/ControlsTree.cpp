// The tree view: items with a text, a parent and ordered children, held
// by the control for the code that fills and reads it.
#include <algorithm>
#include <map>
#include <vector>

#include "platform/window/ControlsInternal.h"

namespace {

// Keeps a tree of items for a window class and answers the tree-view messages that build, query
// and change it. TreeProc gets the control's TreeData from ctl_Enter and passes the larger
// messages to Insert, Erase, NextOf and GetItem. Items live in one map keyed by id, while order is
// held in id lists, one for the roots and one inside each item. Every id in a list must have its
// map entry and name that list's owner as its parent, so Insert and Erase change both sides
// together.
struct TreeItem {
  HTREEITEM parent = 0;  // 0: a root item
  std::u16string text;
  std::vector<HTREEITEM> children;
  bool expanded = false;
  LPARAM param = 0;
};

struct TreeData : CtlBase {
  std::map<HTREEITEM, TreeItem> items;
  std::vector<HTREEITEM> roots;
  // Ids start at 1 because 0 stands for no item, and Erase gives none back, so a stale id is not
  // found rather than naming a newer item.
  HTREEITEM next = 1;
  HTREEITEM caret = 0, top = 0;
  // The result points into TreeData itself, so edits through it change the tree. It stays valid
  // while other items come and go, until the parent is erased; an unknown parent gives null.
  std::vector<HTREEITEM>* SiblingsOf(HTREEITEM parent) {
    if (parent == 0) return &roots;
    auto it = items.find(parent);
    return it == items.end() ? nullptr : &it->second.children;
  }
};

HTREEITEM Insert(TreeData* d, const TVINSERTSTRUCTW* in) {
  if (in == nullptr) return 0;
  const HTREEITEM parent = in->hParent == TVI_ROOT ? 0 : in->hParent;
  std::vector<HTREEITEM>* siblings = d->SiblingsOf(parent);
  if (siblings == nullptr) return 0;
  auto at = siblings->end();
  if (in->hInsertAfter == TVI_FIRST) {
    at = siblings->begin();
  } else if (in->hInsertAfter != TVI_LAST && in->hInsertAfter != TVI_ROOT) {
    const auto after = std::find(siblings->begin(), siblings->end(), in->hInsertAfter);
    // With siblings 4, 7 and hInsertAfter 4, new id 9 gives 4, 9, 7. An id not among these
    // siblings leaves the position at the end.
    if (after != siblings->end()) at = after + 1;
  }
  TreeItem item;
  item.parent = parent;
  if ((in->item.mask & TVIF_TEXT) != 0 && in->item.pszText != nullptr) item.text = in->item.pszText;
  if ((in->item.mask & TVIF_PARAM) != 0) item.param = in->item.lParam;
  // The expanded bit counts only when it is set in both state and stateMask.
  if ((in->item.mask & TVIF_STATE) != 0) item.expanded = (in->item.state & in->item.stateMask & TVIS_EXPANDED) != 0;
  const HTREEITEM id = d->next++;
  // Adding to the map moves no existing item, so siblings and the position in it still hold for
  // the insert below.
  d->items.emplace(id, std::move(item));
  siblings->insert(at, id);
  return id;
}

void Erase(TreeData* d, HTREEITEM id) {
  auto it = d->items.find(id);
  if (it == d->items.end()) return;
  // Each nested call removes its child from this item's own list, so the loop walks a copy.
  for (HTREEITEM child : std::vector<HTREEITEM>(it->second.children)) Erase(d, child);
  if (std::vector<HTREEITEM>* siblings = d->SiblingsOf(it->second.parent))
    siblings->erase(std::remove(siblings->begin(), siblings->end(), id), siblings->end());
  if (d->caret == id) d->caret = 0;
  if (d->top == id) d->top = 0;
  d->items.erase(id);
}

HTREEITEM NextOf(TreeData* d, UINT how, HTREEITEM from) {
  switch (how) {
    case TVGN_ROOT: return d->roots.empty() ? 0 : d->roots.front();
    case TVGN_CARET: return d->caret;
    // Until a top item is chosen, or after it was erased, the first root stands in.
    case TVGN_FIRSTVISIBLE: return d->top != 0 ? d->top : (d->roots.empty() ? 0 : d->roots.front());
    default: break;
  }
  auto it = d->items.find(from);
  if (it == d->items.end()) return 0;
  if (how == TVGN_PARENT) return it->second.parent;
  if (how == TVGN_CHILD) return it->second.children.empty() ? 0 : it->second.children.front();
  if (how != TVGN_NEXT) return 0;
  const std::vector<HTREEITEM>* siblings = d->SiblingsOf(it->second.parent);
  const auto at = std::find(siblings->begin(), siblings->end(), from);
  return at == siblings->end() || at + 1 == siblings->end() ? 0 : *(at + 1);
}

LRESULT GetItem(TreeData* d, TVITEMW* out) {
  if (out == nullptr) return 0;
  auto it = d->items.find(out->hItem);
  if (it == d->items.end()) return 0;
  const TreeItem& item = it->second;
  if ((out->mask & TVIF_TEXT) != 0 && out->pszText != nullptr && out->cchTextMax > 0) {
    // cchTextMax includes the terminator: with 4, "Hello" is cut to "Hel" plus the zero.
    const size_t n = std::min(item.text.size(), static_cast<size_t>(out->cchTextMax - 1));
    std::copy(item.text.begin(), item.text.begin() + static_cast<std::ptrdiff_t>(n), out->pszText);
    out->pszText[n] = 0;
  }
  if ((out->mask & TVIF_PARAM) != 0) out->lParam = item.param;
  if ((out->mask & TVIF_STATE) != 0) out->state = item.expanded ? TVIS_EXPANDED : 0;
  if ((out->mask & TVIF_CHILDREN) != 0) out->cChildren = item.children.empty() ? 0 : 1;
  return 1;
}

LRESULT TreeProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  LRESULT result = 0;
  TreeData* d = nullptr;
  if (ctl_Enter(window, message, wParam, lParam, &result, &d)) return result;
  switch (message) {
    case TVM_INSERTITEMW: return static_cast<LRESULT>(Insert(d, reinterpret_cast<const TVINSERTSTRUCTW*>(lParam)));
    case TVM_DELETEITEM: {
      const auto id = static_cast<HTREEITEM>(lParam);
      if (id == TVI_ROOT || id == 0) {
        // Erase shortens roots as it goes, hence the copy.
        for (HTREEITEM root : std::vector<HTREEITEM>(d->roots)) Erase(d, root);
      } else {
        if (d->items.count(id) == 0) return 0;
        Erase(d, id);
      }
      InvalidateRect(window, nullptr, 1);
      return 1;
    }
    case TVM_EXPAND: {
      auto it = d->items.find(static_cast<HTREEITEM>(lParam));
      if (it == d->items.end()) return 0;
      it->second.expanded = (wParam & TVE_EXPAND) != 0;
      InvalidateRect(window, nullptr, 1);
      return 1;
    }
    case TVM_GETCOUNT: return static_cast<LRESULT>(d->items.size());
    case TVM_GETNEXTITEM: return static_cast<LRESULT>(NextOf(d, static_cast<UINT>(wParam), static_cast<HTREEITEM>(lParam)));
    case TVM_SELECTITEM: {
      const auto id = static_cast<HTREEITEM>(lParam);
      // Id 0 passes and clears the caret or top item; an unknown id changes nothing.
      if (id != 0 && d->items.count(id) == 0) return 0;
      if (wParam == TVGN_FIRSTVISIBLE) d->top = id;
      if (wParam == TVGN_CARET) d->caret = id;
      InvalidateRect(window, nullptr, 1);
      return 1;
    }
    case TVM_GETITEMW: return GetItem(d, reinterpret_cast<TVITEMW*>(lParam));
    default: return DefWindowProcW(window, message, wParam, lParam);
  }
}

}  // namespace

void ctl_RegisterTree() { ctl_RegisterClass(WC_TREEVIEWW, TreeProc, IDC_ARROW_ID); }
