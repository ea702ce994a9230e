# pt-PT: open url
