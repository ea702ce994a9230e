# ar-SA: network access

network-access-dialog-title = طلب الوصول إلى الشبكة
network-access-dialog-port = (المنفذ { $port })
network-access-dialog-allow = السماح
