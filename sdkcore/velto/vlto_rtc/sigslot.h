#ifndef VELTO_VLTO_RTC_SIGSLOT_H_
#define VELTO_VLTO_RTC_SIGSLOT_H_

#include <pthread.h>

#include <iterator>
#include <list>
#include <set>

// Signals without arguments and the slot holders they call. Both sides stay
// consistent whichever is destroyed first: a signal's connection list holds a
// connection to holder H exactly when H's sender set holds that signal.
namespace sigslot {

// No locking: a signal and its holders are used by one thread at a time.
class single_threaded {
 public:
  virtual ~single_threaded() = default;
  virtual void lock() {}
  virtual void unlock() {}
};

// One mutex for the whole process.
class multi_threaded_global {
 public:
  multi_threaded_global() = default;
  multi_threaded_global(const multi_threaded_global&) {}
  multi_threaded_global& operator=(const multi_threaded_global&) { return *this; }
  virtual ~multi_threaded_global() = default;
  virtual void lock();
  virtual void unlock();
};

// A mutex per object; a copy gets a fresh one.
class multi_threaded_local {
 public:
  multi_threaded_local();
  multi_threaded_local(const multi_threaded_local&);
  multi_threaded_local& operator=(const multi_threaded_local&) { return *this; }
  virtual ~multi_threaded_local();
  virtual void lock();
  virtual void unlock();

 private:
  pthread_mutex_t mutex_;
};

template <class policy>
class lock_block {
 public:
  explicit lock_block(policy* mutex) : mutex_(mutex) { mutex_->lock(); }
  ~lock_block() { mutex_->unlock(); }
  lock_block(const lock_block&) = delete;
  lock_block& operator=(const lock_block&) = delete;

 private:
  policy* const mutex_;
};

class has_slots_interface;

class _signal_base_interface {
 public:
  virtual ~_signal_base_interface() = default;
  virtual void drop_slot(has_slots_interface* holder) = 0;
  virtual void copy_slot(const has_slots_interface* oldHolder, has_slots_interface* newHolder) = 0;
};

class has_slots_interface {
 public:
  virtual void add_sender(_signal_base_interface* sender) = 0;
  virtual void remove_sender(_signal_base_interface* sender) = 0;
  virtual ~has_slots_interface() = default;
  virtual void drop_all_senders() = 0;
};

template <class policy>
class _connection_base0 {
 public:
  virtual ~_connection_base0() = default;
  virtual has_slots_interface* target() const = 0;
  virtual void call() = 0;
  virtual _connection_base0* copy() const = 0;
  virtual _connection_base0* copy_for(has_slots_interface* newHolder) const = 0;
};

template <class dest_type, class policy>
class _connection0 : public _connection_base0<policy> {
 public:
  using MemberFunction = void (dest_type::*)();

  _connection0(dest_type* object, MemberFunction function) : object_(object), function_(function) {}

  has_slots_interface* target() const override { return object_; }
  // The call may delete this connection (its holder goes away); nothing
  // touches the connection after the member function returns.
  void call() override { (static_cast<dest_type*>(object_)->*function_)(); }
  _connection_base0<policy>* copy() const override { return new _connection0(*this); }
  // The new holder may still be under construction (a copied holder), so it
  // is converted to the destination class only when called.
  _connection_base0<policy>* copy_for(has_slots_interface* newHolder) const override {
    return new _connection0(newHolder, function_);
  }

 private:
  _connection0(has_slots_interface* object, MemberFunction function)
      : object_(object), function_(function) {}
  _connection0(const _connection0&) = default;

  // The destination; not owned, the holder removes the connection before it dies.
  has_slots_interface* const object_;
  const MemberFunction function_;
};

template <class policy>
class _signal_base : public _signal_base_interface, public policy {};

template <class policy>
class _signal_base0 : public _signal_base<policy> {
 public:
  _signal_base0() = default;
  _signal_base0(const _signal_base0&) = delete;
  _signal_base0& operator=(const _signal_base0&) = delete;
  ~_signal_base0() override { drop_all_slots(); }

  void drop_all_slots() {
    lock_block<policy> lock(this);
    for (_connection_base0<policy>* connection : connections_) {
      connection->target()->remove_sender(this);
      delete connection;
    }
    connections_.clear();
  }

  void drop_slot(has_slots_interface* holder) override {
    lock_block<policy> lock(this);
    for (auto it = connections_.begin(); it != connections_.end();) {
      if ((*it)->target() == holder) {
        delete *it;
        it = connections_.erase(it);
      } else {
        ++it;
      }
    }
  }

  // Gives the new holder every connection of the old one, and records this
  // signal with the new holder so that its destruction drops them again.
  void copy_slot(const has_slots_interface* oldHolder, has_slots_interface* newHolder) override {
    lock_block<policy> lock(this);
    // Appended copies are not visited again.
    auto it = connections_.begin();
    for (std::size_t count = connections_.size(); count > 0; --count, ++it) {
      if ((*it)->target() == oldHolder) {
        connections_.push_back((*it)->copy_for(newHolder));
        newHolder->add_sender(this);
      }
    }
  }

 protected:
  std::list<_connection_base0<policy>*> connections_;  // Owned, in attachment order.
};

template <class policy = single_threaded>
class signal0 : public _signal_base0<policy> {
 public:
  template <class desttype>
  void attach(desttype* object, void (desttype::*function)()) {
    lock_block<policy> lock(this);
    this->connections_.push_back(new _connection0<desttype, policy>(object, function));
    object->add_sender(this);
  }

  // A slot may remove its own connection (or destroy its holder) while it runs.
  void fire() {
    lock_block<policy> lock(this);
    auto it = this->connections_.begin();
    while (it != this->connections_.end()) {
      auto next = std::next(it);
      (*it)->call();
      it = next;
    }
  }

  void operator()() { fire(); }
};

template <class policy = single_threaded>
class has_slots : public has_slots_interface, public policy {
 public:
  has_slots() = default;
  // The copy listens to every signal the original listens to. Locks are
  // always taken signal first, then holder, so none is held here while a
  // signal is called.
  has_slots(const has_slots& other) : has_slots_interface(), policy(other) {
    for (_signal_base_interface* sender : other.sendersSnapshot()) {
      sender->copy_slot(&other, this);
    }
  }
  has_slots& operator=(const has_slots&) = delete;
  ~has_slots() override { drop_all_senders(); }

  void add_sender(_signal_base_interface* sender) override {
    lock_block<policy> lock(this);
    senders_.insert(sender);
  }

  void remove_sender(_signal_base_interface* sender) override {
    lock_block<policy> lock(this);
    senders_.erase(sender);
  }

  void drop_all_senders() override {
    std::set<_signal_base_interface*> senders;
    {
      lock_block<policy> lock(this);
      senders.swap(senders_);
    }
    for (_signal_base_interface* sender : senders) {
      sender->drop_slot(this);
    }
  }

  bool isConnectedTo(const _signal_base_interface* sender) const {
    return senders_.count(const_cast<_signal_base_interface*>(sender)) != 0;
  }
  std::size_t senderCount() const { return senders_.size(); }

 private:
  std::set<_signal_base_interface*> sendersSnapshot() const {
    lock_block<policy> lock(const_cast<has_slots*>(this));
    return senders_;
  }

  std::set<_signal_base_interface*> senders_;  // Not owned.
};

}  // namespace sigslot

#endif  // VELTO_VLTO_RTC_SIGSLOT_H_
