# fi-FI: export bundle
