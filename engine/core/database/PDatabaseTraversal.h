// A visitor over the objects of databases (PDatabase::traverseAllDatabases):
// visit answers whether the walk goes on.
#pragma once

namespace Zaviz {

class PObject;

class PDatabaseTraversal {
public:
    PDatabaseTraversal() = default;
    PDatabaseTraversal(const PDatabaseTraversal&) = delete;
    PDatabaseTraversal& operator=(const PDatabaseTraversal&) = delete;
    virtual ~PDatabaseTraversal() = default;

    virtual bool visit(PObject* object) = 0;
};

} // namespace Zaviz
