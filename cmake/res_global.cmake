pw_embed_file(data/sql/global_create.sql pw_global_create_sql ZLIB)
pw_embed_file(data/sql/global_upgrade.sql pw_global_upgrade_sql ZLIB)
