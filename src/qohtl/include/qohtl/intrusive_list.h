// Walking a circular doubly linked list whose head is a node of its own: the walk starts at the
// head's next link and stops when it comes back to the head.
#pragma once

namespace qohtl {

struct IntrusiveList {
    // Node: any type with `next` and `previous` pointers to its own type.
    template <typename Node>
    static Node* begin(Node& head) noexcept {
        return head.next;
    }
    template <typename Node>
    static Node* end(Node& head) noexcept {
        return &head;
    }
    // Links node before the head (at the tail).
    template <typename Node>
    static void pushBack(Node& head, Node& node) noexcept {
        node.next = &head;
        node.previous = head.previous;
        head.previous->next = &node;
        head.previous = &node;
    }
    // Unlinks node and leaves it linked to itself.
    template <typename Node>
    static void remove(Node& node) noexcept {
        node.previous->next = node.next;
        node.next->previous = node.previous;
        node.next = &node;
        node.previous = &node;
    }
};

}  // namespace qohtl
