#pragma once

namespace vb::lines {

// What the line rules need of the screen: the code-kind selector "商品選擇" and the code cell.
// The bill window implements it; rules never see widgets.
class LineScreen
{
public:
    // The selector's items: which of a product's codes a typed code is compared with.
    enum CodeKind { ProductCode = 0, SecondCode = 1, Barcode = 2, AnyCode = 3 };

    virtual ~LineScreen() = default;
    virtual int codeKind() const = 0;
    // After a code that names no product: the grid goes back to the code column of the line.
    virtual void focusCodeColumn() = 0;
};

// For programs without a window: the selector as the window opens it, unless told otherwise;
// counts what the rules asked of the code cell.
class HeadlessLineScreen : public LineScreen
{
public:
    int codeKind() const override { return kind; }
    void focusCodeColumn() override { ++focusRequests; }

    int kind = AnyCode;
    int focusRequests = 0;
};

} // namespace vb::lines
