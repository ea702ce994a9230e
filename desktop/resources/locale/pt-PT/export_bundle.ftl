# pt-PT: export bundle
